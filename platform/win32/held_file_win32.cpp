#include "platform/win32/held_file_win32.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/utf_codec.h"

namespace platform::win32 {
CHeldFile::~CHeldFile() { Close(); }

CHeldFile::CHeldFile(CHeldFile&& other) noexcept
    : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
      size(other.size),
      error(other.error),
      reason(std::move(other.reason)) {}

CHeldFile& CHeldFile::operator=(CHeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, INVALID_HANDLE_VALUE);
    size = other.size;
    error = other.error;
    reason = std::move(other.reason);
  }
  return *this;
}

void CHeldFile::Close() {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

CHeldFile CHeldFile::Open(const std::u16string& path, LinkRule links) {
  CHeldFile file;
  const auto fail = [&file](DWORD code, std::string why) {
    file.Close();
    file.error = code;
    file.reason = std::move(why);
    ::SetLastError(code);
    return std::move(file);
  };
  if (path.empty() || path.find(u'\0') != std::u16string::npos) {
    return fail(ERROR_INVALID_PARAMETER, "empty, or holds a NUL character");
  }
  if (!IsFullPath(path)) return fail(ERROR_INVALID_PARAMETER, "not a full path");
  // Backup semantics only so that a folder opens and can be named as one; identification-level
  // quality of service so that a pipe server reached by such a name cannot act as this user.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT |
                SECURITY_IDENTIFICATION;
  if (links == LinkRule::REFUSE_LINK) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  file.handle = ::CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return fail(code, SystemErrorText(code));
  }
  if (::GetFileType(file.handle) != FILE_TYPE_DISK) {
    return fail(ERROR_ACCESS_DENIED, "not a regular file (a pipe or device)");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.handle, &info)) {
    const DWORD code = ::GetLastError();
    return fail(code, "cannot read its attributes: " + SystemErrorText(code));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(ERROR_ACCESS_DENIED, "a reparse point (a link or junction), which is not accepted here");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(ERROR_ACCESS_DENIED, "a folder, not a regular file");
  }
  file.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  ::SetLastError(ERROR_SUCCESS);
  return file;
}

std::u16string CHeldFile::FinalPath() const {
  if (!IsOpen()) return {};
  std::vector<wchar_t> buffer(261);
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < buffer.size()) {
      std::u16string path(reinterpret_cast<const char16_t*>(buffer.data()), length);
      if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
      if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
      return path;
    }
    buffer.resize(length + 1);
  }
}

bool CHeldFile::ReadAt(std::uint64_t offset, void* out, std::size_t length) const {
  if (!IsOpen() || offset > size || length > size - offset) return false;
  auto* into = static_cast<unsigned char*>(out);
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
    DWORD got = 0;
    if (!::ReadFile(handle, into, want, &got, &at) || got == 0) return false;
    into += got;
    offset += got;
    length -= got;
  }
  return true;
}

bool IsFullPath(const std::u16string& path) {
  const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && separator(path[2]);
}

std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (length != 0 && text != nullptr) message.assign(reinterpret_cast<const char16_t*>(text), length);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                              message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  return utf::Utf16ToUtf8(message);
}

}  // namespace platform::win32
