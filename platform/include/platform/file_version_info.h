// A file's version information: the bytes of its VS_VERSIONINFO block. For a PE file that is
// its RT_VERSION resource; the host executable on POSIX carries the same block in an ELF note.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

// VS_FIXEDFILEINFO, as stored in the block.
struct FixedFileInfo {
  DWORD signature;  // 0xFEEF04BD
  DWORD structVersion;
  DWORD fileVersionMS;
  DWORD fileVersionLS;
  DWORD productVersionMS;
  DWORD productVersionLS;
  DWORD fileFlagsMask;
  DWORD fileFlags;
  DWORD fileOS;
  DWORD fileType;
  DWORD fileSubtype;
  DWORD fileDateMS;
  DWORD fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

// Size of the version block in bytes, 0 when the file has none or cannot be read.
NUVO_PLATFORM_API DWORD GetFileVersionInfoSize(const std::u16string& path);

// Copies at most size bytes of the block into data. FALSE on failure.
NUVO_PLATFORM_API BOOL GetFileVersionInfo(const std::u16string& path, DWORD size, void* data);

// Sub-block "\" of a block read above: a pointer to its fixed file information inside data.
// FALSE when the block is malformed or holds none.
NUVO_PLATFORM_API
BOOL VerQueryFixedFileInfo(const void* data, DWORD size, const FixedFileInfo** info);

}  // namespace platform
