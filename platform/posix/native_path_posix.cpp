#include "platform/posix/native_path_posix.h"

#include "platform/code_page.h"
#include "platform/last_error.h"

namespace platform::posix {

bool ToNativePath(std::u16string_view path, std::string& native) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  native = WideToUtf8(path);
  return true;
}

std::u16string FromNativePath(std::string_view native) { return Utf8ToWide(native); }

}  // namespace platform::posix
