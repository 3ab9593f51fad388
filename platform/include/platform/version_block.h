// The layout of a VS_VERSIONINFO block's root, shared by the backends: where its fixed file
// information lies, checked against the block's length and the buffer's size. Any thread.
#pragma once

#include "platform/file_version_info.h"

namespace platform {

// The fixed file information inside the size bytes at data, or nullptr when the root is not a
// "VS_VERSION_INFO" node holding a whole, aligned VS_FIXEDFILEINFO with its signature.
const FixedFileInfo* FindFixedFileInfo(const void* data, DWORD size);

}  // namespace platform
