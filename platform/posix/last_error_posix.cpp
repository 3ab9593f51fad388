#include "platform/last_error.h"

#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/errno_codes.h"

namespace platform {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// strerror_r comes in a GNU (returns the text) and an XSI (fills the buffer) flavour.
[[maybe_unused]] const char* StrerrorResult(const char* text, const char*) { return text; }
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

void SetLastErrorFromErrno(int errnoValue) { lastError = errno_codes::CodeForErrno(errnoValue); }

std::u16string FormatSystemMessage(DWORD code) {
  const int errnoValue = errno_codes::ErrnoForCode(code);
  if (errnoValue < 0) return {};
  char buffer[256] = {};
  const char* text = StrerrorResult(::strerror_r(errnoValue, buffer, sizeof buffer), buffer);
  if (text == nullptr) return {};
  return Utf8ToWide(text);
}

}  // namespace platform
