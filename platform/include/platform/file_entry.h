// What sits at a path, as the entry itself (a final symbolic link is not followed). Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

struct FileEntryInfo {
  bool isRegularFile = false;  // false for folders, links and everything else
  std::int64_t size = 0;
  bool ownedByCaller = false;  // owned by the process's effective user
};

// FALSE (with the last error set) when nothing can be found at path.
NUVO_PLATFORM_API BOOL GetFileEntryInfo(const std::u16string& path, FileEntryInfo& info);

}  // namespace platform
