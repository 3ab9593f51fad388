// UTF-8 <-> UTF-16, header-only so that the peers which must not link the platform library convert
// text exactly as the platform does. One rule for bad input: a lone surrogate, or an ill-formed
// UTF-8 sequence (overlong, an encoded surrogate, above U+10FFFF, cut short, a stray byte), becomes
// U+FFFD; each maximal ill-formed prefix gives one replacement, as the Unicode standard recommends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace utf {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at text[pos], advancing pos past it; a lone surrogate gives U+FFFD.
inline char32_t DecodeUtf16(std::u16string_view text, std::size_t& pos) {
  const char16_t unit = text[pos++];
  if (IsHighSurrogate(unit) && pos < text.size() && IsLowSurrogate(text[pos])) {
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[pos++]) - 0xDC00);
  }
  return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? REPLACEMENT_CHARACTER : unit;
}

// The code point at text[pos], advancing pos past it; an ill-formed sequence gives U+FFFD and
// consumes its longest valid prefix (at least one byte).
inline char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return REPLACEMENT_CHARACTER;
  }
  for (int i = 1; i < length; ++i) {
    if (pos >= text.size()) return REPLACEMENT_CHARACTER;
    const auto next = static_cast<unsigned char>(text[pos]);
    if (next < low || next > high) return REPLACEMENT_CHARACTER;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
    ++pos;
  }
  return cp;
}

// Hands the UTF-8 bytes of cp, a scalar value, to put(char) one at a time.
template <typename Put>
void EncodeUtf8(char32_t cp, Put&& put) {
  if (cp < 0x80) {
    put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    put(static_cast<char>(0xC0 | (cp >> 6)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    put(static_cast<char>(0xE0 | (cp >> 12)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (cp >> 18)));
    put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Hands the UTF-16 units of cp, a scalar value, to put(char16_t) one at a time.
template <typename Put>
void EncodeUtf16(char32_t cp, Put&& put) {
  if (cp < 0x10000) {
    put(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    put(static_cast<char16_t>(0xD800 | (cp >> 10)));
    put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// Hands text, re-encoded in the other form, to put one unit at a time; ASCII, the bulk of most
// text, needs no decoding.
template <typename In, typename Put>
void Transcode(std::basic_string_view<In> text, Put&& put) {
  using Out = std::conditional_t<std::is_same_v<In, char>, char16_t, char>;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = static_cast<std::make_unsigned_t<In>>(text[pos]);
    if (unit < 0x80) {
      put(static_cast<Out>(unit));
      ++pos;
    } else if constexpr (std::is_same_v<In, char>) {
      EncodeUtf16(DecodeUtf8(text, pos), put);
    } else {
      EncodeUtf8(DecodeUtf16(text, pos), put);
    }
  }
}

// Writes into out[0, capacity) and counts all that a large enough buffer would have held.
template <typename Unit>
struct BoundedWriter {
  Unit* out;
  std::size_t capacity;
  std::size_t length = 0;
  void operator()(Unit unit) {
    if (length < capacity) out[length] = unit;
    ++length;
  }
};

inline std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  Transcode(text, [&](char byte) { out += byte; });
  return out;
}

inline std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  Transcode(text, [&](char16_t unit) { out += unit; });
  return out;
}

// The buffer forms: as much as fits in capacity; the length the whole text needs.
inline std::size_t Utf16ToUtf8(std::u16string_view text, char* out, std::size_t capacity) {
  BoundedWriter<char> put{out, capacity};
  Transcode(text, put);
  return put.length;
}

inline std::size_t Utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacity) {
  BoundedWriter<char16_t> put{out, capacity};
  Transcode(text, put);
  return put.length;
}

// For callers that refuse bad text instead of converting it: true when no code point would be
// replaced (a U+FFFD already in the text counts as well-formed).
inline bool IsWellFormedUtf16(std::u16string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (DecodeUtf16(text, pos) == REPLACEMENT_CHARACTER && text[start] != REPLACEMENT_CHARACTER) {
      return false;
    }
  }
  return true;
}

inline bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (DecodeUtf8(text, pos) == REPLACEMENT_CHARACTER &&
        text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

}  // namespace utf
