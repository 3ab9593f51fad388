#include "platform/code_page.h"
#include "platform/utf_codec.h"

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

constexpr char32_t REPLACEMENT = utf::REPLACEMENT_CHARACTER;
constexpr const char* ASCII_CHARSET = "ANSI_X3.4-1968";
constexpr const char* NATIVE_UTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

using utf::IsHighSurrogate;
using utf::IsLowSurrogate;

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
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// "language_TERRITORY.charset@modifier" -> "charset"; empty when the name carries none.
std::string CharsetFromName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  const std::size_t at = name.find('@', dot);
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
    if (codeset != nullptr) charset = codeset;
    ::freelocale(locale);
  } else {
    // Not installed here; the name still says which character set the user meant.
    charset = CharsetFromName(name);
  }
  if (Lowered(charset) == "utf8") return "UTF-8";
  if (charset.empty() || !IconvKnows(charset)) return ASCII_CHARSET;
  return charset;
}

const std::string& Charset() {
  static const std::string charset = DetectCharset();
  return charset;
}

bool IsUtf8(const std::string& charset) { return charset == "UTF-8"; }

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
    const int error = errno;
    out.append(buffer, (sizeof buffer - outLeft) / sizeof(Unit));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return false;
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

// As much of text as fits in capacity; the length the whole of it needs.
template <typename Text>
std::size_t CopyOut(const Text& text, typename Text::value_type* out, std::size_t capacity) {
  text.copy(out, std::min(capacity, text.size()));
  return text.size();
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) { return utf::Utf16ToUtf8(text); }

std::u16string Utf8ToWide(std::string_view text) { return utf::Utf8ToUtf16(text); }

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
                              return pair ? 4 : 2;
                            });
  if (!done) return {};
  return out;
}

std::size_t WideToAnsi(std::u16string_view text, char* out, std::size_t capacity) {
  if (!IsUtf8(Charset())) return CopyOut(WideToAnsi(text), out, capacity);
  // The common case encodes straight into the buffer.
  return utf::Utf16ToUtf8(text, out, capacity);
}

std::size_t AnsiToWide(std::string_view text, char16_t* out, std::size_t capacity) {
  if (!IsUtf8(Charset())) return CopyOut(AnsiToWide(text), out, capacity);
  return utf::Utf8ToUtf16(text, out, capacity);
}

std::u16string AnsiToWide(std::string_view text) {
  const std::string& charset = Charset();
  if (IsUtf8(charset)) return Utf8ToWide(text);
  std::u16string out;
  CIconv cd(NATIVE_UTF16, charset.c_str());
  if (!cd.IsOpen()) return out;
  const bool done = Convert(cd, text.data(), text.size(), out,
                            [](std::size_t, std::u16string& o) -> std::size_t {
                              o += static_cast<char16_t>(REPLACEMENT);
                              return 1;
                            });
  if (!done) return {};
  return out;
}

}  // namespace platform
