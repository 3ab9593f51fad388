// Bulk file copy for tree copies. Any thread; blocks for the copy.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// Copies the regular file from over to, replacing what is there: an existing to is replaced by a
// complete copy written under a temporary name beside it; a new one is written in place and
// removed again when the copy fails. A symbolic link at to is replaced, not written through. The
// copy gets the source's permissions with the owner-write bit set (normal attributes) and its
// last-write time. Unlike CopyFileReplace it does not wait for the data to reach the disk, which
// keeps copying many files as fast as the system's own copy tool. A read-only to is refused with
// ERROR_ACCESS_DENIED, as CopyFileReplace does.
NUVO_PLATFORM_API BOOL CopyFileReplaceFast(const std::u16string& from, const std::u16string& to);

}  // namespace platform
