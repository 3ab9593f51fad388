#include "platform/win32/windows_api.h"
#include "platform/win32/replacement_file_win32.h"

#include <cstdio>
#include <random>

#include "platform/win32/wide_path_win32.h"

namespace platform::win32 {
namespace {

constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

}  // namespace

CReplacementFile::CReplacementFile(std::wstring target) : target(std::move(target)) {}

CReplacementFile::~CReplacementFile() {
  if (temporary.empty() || committed) return;
  file.Reset();
  ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(temporary.c_str());
}

bool CReplacementFile::Open() {
  const std::wstring name = NameOf(target);
  if (name.empty()) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::wstring folder = FolderOf(target);
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L"%08x", static_cast<unsigned>(random()));
    std::wstring candidate = folder + L"." + name + L".tmp" + suffix;
    HANDLE created = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      file.Reset(created);
      temporary = std::move(candidate);
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

bool CReplacementFile::Write(std::string_view data) {
  return WriteAll(file.Get(), data.data(), data.size());
}

bool CReplacementFile::Commit(bool flush) {
  if (flush && !::FlushFileBuffers(file.Get())) return false;
  file.Reset();
  const DWORD attributes = keptAttributes & KEPT_ATTRIBUTES;
  if (attributes != 0 && !::SetFileAttributesW(temporary.c_str(), attributes)) return false;
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
  if (!::MoveFileExW(temporary.c_str(), target.c_str(), moveFlags)) return false;
  committed = true;
  return true;
}

}  // namespace platform::win32
