#include "platform/known_folders.h"

#include <shlobj.h>

#include <random>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

constexpr DWORD LONGEST_PATH = 32768;

std::wstring WithoutTrailingSeparators(std::wstring path) {
  // "C:\" is a root and keeps its separator.
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

std::u16string GetExecutablePath() {
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that filled the buffer may have been cut short.
    if (length < buffer.size()) return win32::FromWide(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= LONGEST_PATH) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string GetAppDataFolder() {
  wchar_t folder[260 + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return {};
  }
  return win32::FromWide(WithoutTrailingSeparators(folder));
}

std::u16string GetTempFolder() {
  std::vector<wchar_t> buffer(LONGEST_PATH + 1);
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return {};
  std::wstring folder(buffer.data(), length);
  if (folder.back() != L'\\') folder += L'\\';
  return win32::FromWide(folder);
}

std::u16string CreateUniqueTempFile(const std::u16string& folder, const std::u16string& prefix) {
  // A prefix is a name, never a path of its own. GetTempFileNameW would keep only three of its
  // characters, so the name is made here.
  if (prefix.find_first_of(u"\\/:") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::wstring base;
  if (!win32::ToWidePath(folder, base)) return {};
  if (prefix.find(u'\0') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  base = WithoutTrailingSeparators(base);
  if (base.back() != L'\\') base += L'\\';
  base += win32::ToWide(prefix);
  thread_local std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::wstring candidate = base;
    for (int i = 0; i < 6; ++i) {
      candidate += L"0123456789abcdefghijklmnopqrstuvwxyz"[generator() % 36];
    }
    HANDLE created = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      ::CloseHandle(created);
      return win32::FromWide(candidate);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return {};
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return {};
}

}  // namespace platform
