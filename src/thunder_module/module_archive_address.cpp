#include "thunder_module/module_archive_address.h"

#include <cstdio>

#include "platform/debug_output.h"
#include "platform/environment.h"

#ifndef NUVO_CONTENT_HOST_DEFAULT
#define NUVO_CONTENT_HOST_DEFAULT "127.0.0.1:8631"
#endif

namespace {

constexpr char16_t DEFAULT_CONTENT_HOST[] = u"" NUVO_CONTENT_HOST_DEFAULT;
constexpr std::size_t MAX_HOST_LENGTH = 255;
constexpr unsigned MAX_PORT = 65535;
constexpr std::size_t MAX_PORT_DIGITS = 5;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsNameCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'.' ||
         c == u'-' || c == u'_';
}

bool IsIpv6Character(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
         c == u'.';
}

bool IsPort(std::u16string_view text) {
  if (text.empty() || text.size() > MAX_PORT_DIGITS) return false;
  unsigned value = 0;
  for (char16_t c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  return value >= 1 && value <= MAX_PORT;
}

template <typename Predicate>
bool AllOf(std::u16string_view text, Predicate predicate) {
  for (char16_t c : text) {
    if (!predicate(c)) return false;
  }
  return true;
}

// The value as a log line can show it: control and non-ASCII characters as \uXXXX, so that a
// stray CR is visible rather than acted on by the terminal.
std::u16string Visible(std::u16string_view text) {
  std::u16string shown;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'\\') {
      shown += c;
    } else if (c == u'\\') {
      shown += u"\\\\";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      for (const char* p = escape; *p != '\0'; ++p) shown += static_cast<char16_t>(*p);
    }
  }
  return shown;
}

}  // namespace

bool IsUsableContentHost(std::u16string_view text) {
  if (text.empty() || text.size() > MAX_HOST_LENGTH) return false;
  std::u16string_view host = text;
  std::u16string_view rest;
  if (text.front() == u'[') {
    const std::size_t close = text.find(u']');
    if (close == std::u16string_view::npos || close == 1) return false;
    if (!AllOf(text.substr(1, close - 1), IsIpv6Character)) return false;
    host = {};
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(u':');
    host = text.substr(0, colon);
    rest = colon == std::u16string_view::npos ? std::u16string_view() : text.substr(colon);
    if (host.empty() || !AllOf(host, IsNameCharacter)) return false;
  }
  if (rest.empty()) return true;
  return rest.front() == u':' && IsPort(rest.substr(1));
}

std::optional<std::u16string> GetContentHost() {
  std::u16string host = platform::GetEnvironmentVariable(CONTENT_HOST_VARIABLE);
  if (host.empty()) return std::u16string(DEFAULT_CONTENT_HOST);
  if (IsUsableContentHost(host)) return host;
  platform::OutputDebugString(std::u16string(CONTENT_HOST_VARIABLE) + u"=\"" + Visible(host) +
                              u"\" is not a host[:port]; the module archive is not fetched\n");
  return std::nullopt;
}

std::optional<std::u16string> GetModuleArchiveAddress() {
  const std::optional<std::u16string> host = GetContentHost();
  if (!host) return std::nullopt;
  return u"http://" + *host + MODULE_ARCHIVE_PATH;
}
