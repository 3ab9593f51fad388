#include "platform/debug_output.h"

#include <cstdio>
#include <string>

#include "platform/code_page.h"

namespace platform {

void OutputDebugString(std::u16string_view text) {
  const std::string bytes = WideToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
