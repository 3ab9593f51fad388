#include "platform/win32/windows_api.h"
#include "platform/environment.h"

#include <string>

#include "platform/types.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {

std::u16string GetEnvironmentVariable(const std::u16string& name) {
  std::wstring wide;
  if (!win32::ToWidePath(name, wide)) return {};
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length =
        ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    // The answer is the length without the NUL when it fitted, the size needed when it did not.
    if (length < value.size()) return win32::FromWide(std::wstring_view(value.data(), length));
    value.resize(length);
  }
  return {};
}

}  // namespace platform
