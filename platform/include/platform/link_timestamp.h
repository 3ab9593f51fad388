// The link time stamp of a library: the TimeDateStamp of a PE file's header (seconds since
// 1970, UTC), or for an ELF library the link-time note that our build writes into it
// (link_timestamp_note.h). Any thread; reads only.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// Of the file at path. FALSE when the file cannot be read or carries no stamp.
NUVO_PLATFORM_API BOOL ReadLinkTimeStamp(const std::u16string& path, DWORD& stamp);

// Of a library loaded in the process whose file name (the last path component, compared exactly)
// is fileName. FALSE when no such library is loaded or it carries no stamp.
NUVO_PLATFORM_API BOOL GetLoadedLibraryLinkTimeStamp(const std::u16string& fileName, DWORD& stamp);

}  // namespace platform
