// The system's ANSI code page (GetACP) through MultiByteToWideChar/WideCharToMultiByte. A
// character the code page cannot hold becomes '?': WC_NO_BEST_FIT_CHARS keeps the system from
// swapping in a look-alike (a full-width backslash turning into a real one). Bytes not valid in
// the code page become U+FFFD.
#include "platform/win32/windows_api.h"
#include "platform/code_page.h"

#include <algorithm>
#include <string>

#include "platform/types.h"
#include "platform/utf_codec.h"

namespace platform {
namespace {

bool AnsiIsUtf8() { return ::GetACP() == CP_UTF8; }

template <typename Text>
std::size_t CopyOut(const Text& text, typename Text::value_type* out, std::size_t capacity) {
  text.copy(out, std::min(capacity, text.size()));
  return text.size();
}

// One character's worth of units: a surrogate pair goes to the system whole.
std::size_t UnitsOfCharacter(std::u16string_view text, std::size_t at) {
  return utf::IsHighSurrogate(text[at]) && at + 1 < text.size() &&
                 utf::IsLowSurrogate(text[at + 1])
             ? 2
             : 1;
}

// Converts one character; false when the code page has no byte sequence for it.
bool EncodeCharacter(const wchar_t* units, int count, std::string& out) {
  char bytes[8];
  BOOL usedDefault = FALSE;
  const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                           sizeof bytes, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return false;
  out.append(bytes, static_cast<std::size_t>(length));
  return true;
}

// A lead byte of a double-byte code page takes the next byte with it.
std::size_t BytesOfCharacter(std::string_view text, std::size_t at) {
  return ::IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) { return utf::Utf16ToUtf8(text); }

std::u16string Utf8ToWide(std::string_view text) { return utf::Utf8ToUtf16(text); }

std::string AnsiCodePageName() {
  const UINT codePage = ::GetACP();
  if (codePage == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

std::string WideToAnsi(std::u16string_view text) {
  if (AnsiIsUtf8()) return WideToUtf8(text);
  std::string out;
  if (text.empty()) return out;
  // The whole text at once when the code page holds all of it, the common case.
  const auto* whole = reinterpret_cast<const wchar_t*>(text.data());
  BOOL usedDefault = FALSE;
  const int needed = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, whole,
                                           static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           &usedDefault);
  if (needed > 0 && !usedDefault) {
    out.resize(static_cast<std::size_t>(needed));
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, whole, static_cast<int>(text.size()),
                          out.data(), needed, nullptr, nullptr);
    return out;
  }
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t count = UnitsOfCharacter(text, at);
    if (!EncodeCharacter(units + at, static_cast<int>(count), out)) out += '?';
    at += count;
  }
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  if (AnsiIsUtf8()) return Utf8ToWide(text);
  std::u16string out;
  if (text.empty()) return out;
  const int needed = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed));
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          reinterpret_cast<wchar_t*>(out.data()), needed);
    return out;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t count = BytesOfCharacter(text, at);
    wchar_t units[4];
    const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + at,
                                             static_cast<int>(count), units, 4);
    if (length <= 0) {
      out += static_cast<char16_t>(utf::REPLACEMENT_CHARACTER);
    } else {
      out.append(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(length));
    }
    at += count;
  }
  return out;
}

std::size_t WideToAnsi(std::u16string_view text, char* out, std::size_t capacity) {
  if (AnsiIsUtf8()) return utf::Utf16ToUtf8(text, out, capacity);
  return CopyOut(WideToAnsi(text), out, capacity);
}

std::size_t AnsiToWide(std::string_view text, char16_t* out, std::size_t capacity) {
  if (AnsiIsUtf8()) return utf::Utf8ToUtf16(text, out, capacity);
  return CopyOut(AnsiToWide(text), out, capacity);
}

}  // namespace platform
