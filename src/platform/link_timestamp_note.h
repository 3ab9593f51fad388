// Lets an ELF library carry a link time stamp the way a PE file carries one in its header:
//
//   NUVO_DEFINE_LINK_TIMESTAMP_NOTE(1560960000);   // at namespace scope, once per library
//
// ReadLinkTimeStamp and GetLoadedLibraryLinkTimeStamp then find it.
#pragma once

#include "platform/posix/link_timestamp_note_posix.h"
