// Lets an executable carry its file version the way a PE file carries its version resource:
//
//   NUVO_DEFINE_VERSION_NOTE(5, 1, 0, 1000);   // at namespace scope, once per executable
//
// GetFileVersionInfo then reads the block from the executable's file.
#pragma once

#include "platform/posix/version_note_posix.h"
