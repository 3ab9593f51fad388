// The system's version API, with the answers of the other backend. The system trusts a file's
// headers (lying ones make it read outside the file), so a file reaches it only when it is held
// (regular, shared for reading only) and our bounded reader finds a whole version block in it.
// The size is the block's own (the system asks for room to convert it as well), and the fixed
// information is taken only where the block's layout, checked against the buffer, says it is.
#include "platform/file_version_info.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pe_version_resource.h"
#include "platform/version_block.h"
#include "platform/win32/held_file_win32.h"

namespace platform {
namespace {

constexpr DWORD NO_VERSION_RESOURCE = 1813;  // ERROR_RESOURCE_TYPE_NOT_FOUND

// The held file at path and where its block lies when it is a PE image with a whole version
// block; nothing with the last error set otherwise.
std::optional<VersionBlockPlace> OpenChecked(const std::u16string& path, win32::CHeldFile& file) {
  file = win32::CHeldFile::Open(path);
  if (!file.IsOpen()) return std::nullopt;
  const std::optional<VersionBlockPlace> place = FindPeVersionBlock(win32::CHeldFileBytes(file));
  if (!place) ::SetLastError(NO_VERSION_RESOURCE);
  return place;
}

}  // namespace

DWORD GetFileVersionInfoSize(const std::u16string& path) {
  win32::CHeldFile file;
  const std::optional<VersionBlockPlace> place = OpenChecked(path, file);
  if (!place) return 0;
  const auto size = static_cast<DWORD>(place->size);
  DWORD ignored = 0;
  const DWORD room = ::GetFileVersionInfoSizeW(win32::WidePath(path), &ignored);
  if (room < size) {
    if (room != 0) ::SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return size;
}

BOOL GetFileVersionInfo(const std::u16string& path, DWORD size, void* data) {
  if (data == nullptr || size == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::CHeldFile file;
  const std::optional<VersionBlockPlace> place = OpenChecked(path, file);
  if (!place) return FALSE;
  if (!::GetFileVersionInfoW(win32::WidePath(path), 0, size, data)) return FALSE;
  // The system picks its resource by its own rules; it must be the block that was checked.
  std::vector<unsigned char> checked(std::min<std::uint64_t>(size, place->size));
  if (!file.ReadAt(place->offset, checked.data(), checked.size()) ||
      std::memcmp(checked.data(), data, checked.size()) != 0) {
    ::SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL VerQueryFixedFileInfo(const void* data, DWORD size, const FixedFileInfo** info) {
  if (info == nullptr) return FALSE;
  *info = nullptr;
  // The system trusts the block's own lengths; the buffer's size is checked first.
  const FixedFileInfo* expected = FindFixedFileInfo(data, size);
  if (expected == nullptr) return FALSE;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(data, L"\\", &value, &length) || value != expected ||
      length < sizeof(FixedFileInfo)) {
    return FALSE;
  }
  *info = expected;
  return TRUE;
}

}  // namespace platform
