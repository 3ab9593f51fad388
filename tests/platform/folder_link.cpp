#include "folder_link.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

namespace fixture {

#ifdef _WIN32
namespace {

// REPARSE_DATA_BUFFER's mount-point form: tag, sizes, then the substitute name "\??\C:\..."
// and an empty print name.
bool SetJunction(HANDLE folder, const std::wstring& target) {
  const std::wstring substitute = L"\\??\\" + target;
  const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD pathBytes = substituteBytes + 2 * sizeof(wchar_t);
  std::vector<BYTE> buffer(8 + 8 + pathBytes, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD dataLength = static_cast<WORD>(8 + pathBytes);
  const WORD offsets[4] = {0, substituteBytes, static_cast<WORD>(substituteBytes + 2), 0};
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataLength, 2);
  std::memcpy(buffer.data() + 8, offsets, 8);
  std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes);
  DWORD returned = 0;
  return ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                           static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
}

}  // namespace

bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool made = folder != INVALID_HANDLE_VALUE &&
                    SetJunction(folder, std::filesystem::absolute(target).wstring());
  if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
  if (!made) ::RemoveDirectoryW(link.c_str());
  return made;
}
#else
bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
}
#endif

}  // namespace fixture
