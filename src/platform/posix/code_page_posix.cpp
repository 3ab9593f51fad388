/*
 * Converts between UTF-16 text and the multibyte character set of the user's locale, which plays
 * the part of the ANSI code page here. The set is worked out once from the environment and kept
 * for the life of the process. When it is UTF-8, the hand-written encoders and decoders run;
 * otherwise iconv does the work through Convert, with a callback supplying a replacement for input
 * that iconv refuses. The string-returning functions give an empty result if iconv fails, while
 * the buffer-filling ones store what fits and return the full length.
 */
#include "platform/code_page.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace platform {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr const char* ASCII_CHARSET = "ANSI_X3.4-1968";
constexpr const char* NATIVE_UTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects cp to be at most U+10FFFF and not a surrogate, since nothing is checked here. U+20AC
// takes the three-byte branch: 0x20AC >> 12 gives 2, hence E2, followed by 82 and AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The remaining 20 bits split into two tens: U+1F600 leaves 0xF600, whose upper part 0x3D
    // gives D83D and lower part 0x200 gives DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at text[pos]. An ill-formed sequence yields U+FFFD and consumes its
// longest valid prefix (at least one byte), as the Unicode standard recommends.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  // These bound the next continuation byte; some lead bytes narrow them, for the second byte only.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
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
    ++pos;
    return REPLACEMENT;
  }
  ++pos;
  for (int i = 1; i < length; ++i) {
    if (pos >= text.size()) return REPLACEMENT;
    const unsigned char next = byte(pos);
    // pos stays on the refused byte, so it is decoded afresh: E2 82 41 gives U+FFFD and then 'A'.
    if (next < low || next > high) return REPLACEMENT;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (next & 0x3F);
    ++pos;
  }
  return cp;
}

// Drops hyphens and underscores and folds ASCII letters without consulting the locale, so that
// UTF-8, utf8 and UTF_8 compare equal.
std::string Lowered(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The locale name the user chose for character handling.
std::string UserLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset, and the first remaining one in this order
    // wins, as in POSIX.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// "language_TERRITORY.charset@modifier" -> "charset"; empty when the name carries none.
std::string CharsetFromName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  const std::size_t at = name.find('@', dot);
  // For de_DE.ISO-8859-15@euro, dot is 5 and at is 17, so 11 characters are taken from index 6.
  return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

bool IconvKnows(const std::string& charset) {
  iconv_t probe = ::iconv_open(NATIVE_UTF16, charset.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(probe);
  return true;
}

std::string DetectCharset() {
  const std::string name = UserLocaleName();
  if (name == "C" || name == "POSIX") return ASCII_CHARSET;
  std::string charset;
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    // The codeset text belongs to the locale object, so it is copied before freelocale.
    if (codeset != nullptr) charset = codeset;
    ::freelocale(locale);
  } else {
    // Not installed here; the name still says which character set the user meant.
    charset = CharsetFromName(name);
  }
  if (Lowered(charset) == "utf8") return "UTF-8";
  // A name iconv cannot open would make every later conversion fail, so ASCII takes its place.
  if (charset.empty() || !IconvKnows(charset)) return ASCII_CHARSET;
  return charset;
}

const std::string& Charset() {
  // Initialised on first use, once even when threads race; later changes to the environment have
  // no effect.
  static const std::string charset = DetectCharset();
  return charset;
}

bool IsUtf8(const std::string& charset) { return charset == "UTF-8"; }

// Owns one iconv descriptor. Copying is disabled because two owners would close the same handle.
class CIconv {
 public:
  CIconv(const char* to, const char* from) : handle(::iconv_open(to, from)) {}
  ~CIconv() {
    if (IsOpen()) ::iconv_close(handle);
  }
  CIconv(const CIconv&) = delete;
  CIconv& operator=(const CIconv&) = delete;
  bool IsOpen() const { return handle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return handle; }

 private:
  iconv_t handle;
};

// Runs iconv over the whole input; onBad(consumed-so-far) is asked how many input bytes to skip
// after it appended its own replacement for a sequence iconv refused.
template <typename Out, typename OnBad>
bool Convert(const CIconv& cd, const char* input, std::size_t inputSize, Out& out,
             OnBad onBad) {
  using Unit = typename Out::value_type;
  char* in = const_cast<char*>(input);
  std::size_t inLeft = inputSize;
  Unit buffer[512];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = ::iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
    // Saved at once because append may allocate and change errno.
    const int error = errno;
    out.append(buffer, (sizeof buffer - outLeft) / sizeof(Unit));
    if (rc != static_cast<std::size_t>(-1)) continue;
    // The buffer filled up; in and inLeft have already advanced, and the next pass starts with an
    // empty buffer.
    if (error == E2BIG) continue;
    // EILSEQ means an invalid or unconvertible sequence, EINVAL one cut off at the end of the
    // input; both are replaced and skipped, and other errors end the conversion.
    if (error != EILSEQ && error != EINVAL) return false;
    // onBad must return between 1 and inLeft: zero would loop forever, and more would wrap inLeft
    // around.
    const std::size_t skip = onBad(static_cast<std::size_t>(in - input), out);
    in += skip;
    inLeft -= skip;
    ::iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* outPtr = reinterpret_cast<char*>(buffer);
  std::size_t outLeft = sizeof buffer;
  ::iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, (sizeof buffer - outLeft) / sizeof(Unit));
  return true;
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate counts only together with a low one right after it: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600, and the extra ++i steps over the second half.
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, REPLACEMENT);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes: four bytes give
  // two units, and a malformed sequence uses at least one byte for its U+FFFD.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) AppendUtf16(out, DecodeUtf8(text, pos));
  return out;
}

std::string AnsiCodePageName() { return Charset(); }

std::string WideToAnsi(std::u16string_view text) {
  const std::string& charset = Charset();
  if (IsUtf8(charset)) return WideToUtf8(text);
  std::string out;
  CIconv cd(charset.c_str(), NATIVE_UTF16);
  if (!cd.IsOpen()) return out;
  const char* input = reinterpret_cast<const char*>(text.data());
  const bool done = Convert(cd, input, text.size() * sizeof(char16_t), out,
                            [&](std::size_t consumed, std::string& o) -> std::size_t {
                              o += '?';
                              const std::size_t unit = consumed / sizeof(char16_t);
                              if (unit >= text.size()) return text.size() * 2 - consumed;
                              const bool pair = IsHighSurrogate(text[unit]) &&
                                                unit + 1 < text.size() &&
                                                IsLowSurrogate(text[unit + 1]);
                              // Both halves of a pair are skipped together so that one character
                              // gives a single '?'.
                              return pair ? 4 : 2;
                            });
  if (!done) return {};
  return out;
}

// Returns the full byte count even when it exceeds capacity, so a result above capacity tells the
// caller that the text was cut; no terminator is added. With capacity 0 nothing is stored and the
// call only measures.
std::size_t WideToAnsi(std::u16string_view text, char* out, std::size_t capacity) {
  if (!IsUtf8(Charset())) {
    const std::string converted = WideToAnsi(text);
    converted.copy(out, std::min(capacity, converted.size()));
    return converted.size();
  }
  // The common case encodes straight into the buffer.
  char bytes[4];
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      if (length < capacity) out[length] = static_cast<char>(unit);
      ++length;
      continue;
    }
    char32_t cp = unit;
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      cp = REPLACEMENT;
    }
    std::size_t n = 0;
    if (cp < 0x80) {
      bytes[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    for (std::size_t k = 0; k < n; ++k, ++length) {
      if (length < capacity) out[length] = bytes[k];
    }
  }
  return length;
}

// Mirrors the buffer form of WideToAnsi, with the capacity and the result counted in UTF-16 units.
std::size_t AnsiToWide(std::string_view text, char16_t* out, std::size_t capacity) {
  if (!IsUtf8(Charset())) {
    const std::u16string converted = AnsiToWide(text);
    converted.copy(out, std::min(capacity, converted.size()));
    return converted.size();
  }
  std::size_t length = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII, the bulk of every report, need no decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      if (length < capacity) out[length] = static_cast<char16_t>(text[pos]);
      ++length;
      ++pos;
      continue;
    }
    char32_t cp = DecodeUtf8(text, pos);
    if (cp < 0x10000) {
      if (length < capacity) out[length] = static_cast<char16_t>(cp);
      ++length;
    } else {
      cp -= 0x10000;
      if (length < capacity) out[length] = static_cast<char16_t>(0xD800 | (cp >> 10));
      ++length;
      if (length < capacity) out[length] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      ++length;
    }
  }
  return length;
}

std::u16string AnsiToWide(std::string_view text) {
  const std::string& charset = Charset();
  if (IsUtf8(charset)) return Utf8ToWide(text);
  std::u16string out;
  CIconv cd(NATIVE_UTF16, charset.c_str());
  if (!cd.IsOpen()) return out;
  const bool done = Convert(cd, text.data(), text.size(), out,
                            [](std::size_t, std::u16string& o) -> std::size_t {
                              // One byte is skipped for each U+FFFD and decoding resumes at the
                              // next; under ASCII the bytes C3 A9 therefore give two.
                              o += static_cast<char16_t>(REPLACEMENT);
                              return 1;
                            });
  if (!done) return {};
  return out;
}

}  // namespace platform
