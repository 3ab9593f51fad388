#include "download/ansi_text.h"

#include "platform/code_page.h"

std::string ToAnsi(std::u16string_view wide) {
  if (wide.empty()) return {};
  return platform::WideToAnsi(wide);
}

std::u16string FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  return platform::AnsiToWide(bytes);
}
