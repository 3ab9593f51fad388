/*
 * Converts between UTF-16 and UTF-8 one code point at a time, and copies text out of and into
 * fixed-size UTF-16 fields. Each converter decodes and checks a code point, then passes it to the
 * append helper of the other encoding. Input that does not decode turns into U+FFFD, so a
 * conversion has no failure to report.
 */
#include "text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xldl {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point the caller has already checked. U+20AC, for example, takes the three-byte
// branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, which gives D83D and DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate directly followed by a low one is a pair; the bounds test keeps a high
    // one at the very end from reading past the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = REPLACEMENT;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start a
    // character, such as a continuation byte.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                              : lead & 0x07;
    // A sequence cut off by the end of the text is invalid, and its missing bytes are not read.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by length. It refuses overlong forms:
    // C0 80 decodes to 0, below the 0x80 that two bytes require.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      AppendUtf16(out, REPLACEMENT);
      // Skips one byte, not the whole claimed length, so good text after a broken lead survives:
      // E2 41 gives U+FFFD and then "A".
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += length;
  }
  return out;
}

std::u16string FieldText(const char16_t* field, std::size_t capacity) {
  // The record is packed: read the characters through a byte copy.
  std::vector<char16_t> copy(capacity);
  // Copies the full capacity whatever the text's length, so the field must really be that large.
  std::memcpy(copy.data(), field, capacity * sizeof(char16_t));
  std::size_t length = 0;
  while (length < capacity && copy[length] != u'\0') ++length;
  return std::u16string(copy.data(), length);
}

std::int32_t CopyCut(std::u16string_view text, char16_t* buffer, std::int32_t capacity) {
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  // Half a pair would be a broken character at the end of the cut text.
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
    // With capacity 3, the text "a", D83D, DE00 is first cut to two units and then to "a" alone.
    --length;
  }
  std::copy_n(text.data(), length, buffer);
  buffer[length] = u'\0';
  return static_cast<std::int32_t>(length);
}

}  // namespace xldl
