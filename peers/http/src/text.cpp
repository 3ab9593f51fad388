/*
 * Validates before converting, so refused text leaves out empty, not partly filled.
 */
#include "text.h"

#include "platform/utf_codec.h"

namespace nuvo_http {

bool ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  if (!utf::IsWellFormedUtf16(text)) return false;
  out = utf::Utf16ToUtf8(text);
  return true;
}

}  // namespace nuvo_http
