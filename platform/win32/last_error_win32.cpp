#include "platform/last_error.h"

#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/errno_codes.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr DWORD CUSTOMER_CODE_BIT = 0x20000000;

// The system's own text, in one line.
std::u16string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

void SetLastErrorFromErrno(int errnoValue) {
  ::SetLastError(errno_codes::CodeForErrno(errnoValue));
}

std::u16string FormatSystemMessage(DWORD code) {
  // An errno kept in the application-defined range has the C library's text; the system has
  // none for it.
  if ((code & CUSTOMER_CODE_BIT) != 0) {
    const int errnoValue = errno_codes::ErrnoForCode(code);
    if (errnoValue <= 0) return {};
    const char* text = std::strerror(errnoValue);
    return text != nullptr ? AnsiToWide(text) : std::u16string();
  }
  return SystemText(code);
}

}  // namespace platform
