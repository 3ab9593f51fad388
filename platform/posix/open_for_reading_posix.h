// The one way the POSIX backend opens a file for reading, by the rule of
// open_regular_file_posix.h: never blocks in open and accepts regular files only.
#pragma once

#include <string>

#include "platform/posix/open_regular_file_posix.h"

namespace platform::posix {

// A descriptor for reading (close-on-exec, blocking again for the reads), or -1 with errno set:
// EISDIR for a folder, ENXIO for a FIFO, device or socket, ELOOP when links are refused and
// the last component is one.
int OpenRegularFileForReading(const std::string& nativePath, LinkRule links = LinkRule::FOLLOW);

// Text for an errno of OpenRegularFileForReading.
std::string OpenFailureText(int error);

}  // namespace platform::posix
