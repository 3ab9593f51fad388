// A small shared library for the library-loading tests. Plain C symbols and no C++ statics with
// vague linkage, so that the system really unloads it with the last reference. On Windows its
// exports, by name and by number, come from test_library.def.
#include "platform/link_timestamp_note.h"

// A PE file's header carries its link time; an ELF library carries this note.
NUVO_DEFINE_LINK_TIMESTAMP_NOTE(1560960000);

static int counter = 0;

extern "C" int NuvoTestAnswer() { return 42; }

extern "C" int NuvoTestNextCount() { return ++counter; }
