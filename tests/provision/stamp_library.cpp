// A library that carries only a link time stamp, for the requester choice.
#include "platform/link_timestamp_note.h"

NUVO_DEFINE_LINK_TIMESTAMP_NOTE(TEST_LINK_TIME);
