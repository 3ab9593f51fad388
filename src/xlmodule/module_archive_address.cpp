/*
 * Builds the plain-HTTP address of the module archive around a host that is read from the
 * environment on each call and replaced by the compiled-in default when it fails the character
 * check.
 */
#include "xlmodule/module_archive_address.h"

#include "platform/environment.h"

#ifndef NUVO_CONTENT_HOST_DEFAULT
#define NUVO_CONTENT_HOST_DEFAULT "127.0.0.1:8631"
#endif

namespace {

// The empty u"" literal joined to the narrow macro makes the whole literal char16_t, so a build
// can define the macro as an ordinary string.
constexpr char16_t DEFAULT_CONTENT_HOST[] = u"" NUVO_CONTENT_HOST_DEFAULT;
constexpr std::size_t MAX_HOST_LENGTH = 255;

}  // namespace

bool IsUsableContentHost(std::u16string_view text) {
  if (text.empty() || text.size() > MAX_HOST_LENGTH) return false;
  for (char16_t c : text) {
    const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                               (c >= u'0' && c <= u'9');
    // "name:8631" passes, while "name/x" stops at '/' and makes GetContentHost use the default.
    if (!letterOrDigit && c != u'.' && c != u'-' && c != u'_' && c != u':' && c != u'[' &&
        c != u']') {
      return false;
    }
  }
  return true;
}

std::u16string GetContentHost() {
  std::u16string host = platform::GetEnvironmentVariable(CONTENT_HOST_VARIABLE);
  return IsUsableContentHost(host) ? host : std::u16string(DEFAULT_CONTENT_HOST);
}

std::u16string GetModuleArchiveAddress() {
  return u"http://" + GetContentHost() + MODULE_ARCHIVE_PATH;
}
