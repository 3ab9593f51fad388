// An executable that carries its version in the version note, for the file-version tests.
#include "platform/version_note.h"

NUVO_DEFINE_VERSION_NOTE(7, 8, 9, 65535);

int main() { return 0; }
