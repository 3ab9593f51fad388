// The one way the POSIX backend opens a file for reading: never blocks in open (a FIFO with no
// writer, a device) and accepts regular files only, so a planted FIFO, device, socket or folder
// fails at once instead of wedging the caller.
#pragma once

#include <string>

namespace platform::posix {

enum class LinkRule { FOLLOW, REFUSE_LINK };

// A descriptor for reading (close-on-exec, blocking again for the reads), or -1 with errno set:
// EISDIR for a folder, ENXIO for a FIFO, device or socket, ELOOP when links are refused and
// the last component is one.
int OpenRegularFileForReading(const std::string& nativePath, LinkRule links = LinkRule::FOLLOW);

// Text for an errno of OpenRegularFileForReading.
std::string OpenFailureText(int error);

}  // namespace platform::posix
