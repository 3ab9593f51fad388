#include "thunder_module/module_archive_request.h"

#include "platform/link_timestamp.h"
#include "thunder_module/module_archive_address.h"
#include "thunder_module/module_archive_completion.h"

#ifndef NUVO_HTTP_LIBRARY_FILE_NAME
#define NUVO_HTTP_LIBRARY_FILE_NAME "libNuvoGameHttp.so"
#endif

namespace {

constexpr char16_t HTTP_LIBRARY_FILE_NAME[] = u"" NUVO_HTTP_LIBRARY_FILE_NAME;
constexpr char16_t ARCHIVE_REQUEST_HEADERS[] = u"Cookie:";

}  // namespace

std::optional<DWORD> GetHttpLibraryLinkTimeStamp() {
  DWORD stamp = 0;
  if (!platform::GetLoadedLibraryLinkTimeStamp(HTTP_LIBRARY_FILE_NAME, stamp)) return std::nullopt;
  return stamp;
}

bool UsesBuildRequester(std::optional<DWORD> linkTimeStamp) {
  // Unsigned arithmetic on purpose: a stamp before the moment wraps around and falls outside.
  return linkTimeStamp.has_value() &&
         static_cast<DWORD>(*linkTimeStamp - HTTP_BUILD_LINK_TIME) < HTTP_BUILD_LINK_SPAN;
}

AT::IHttpRequester* SelectRequester(AT::IHttpInstance& http, std::optional<DWORD> linkTimeStamp) {
  return UsesBuildRequester(linkTimeStamp) ? http.GetRequesterOfBuild() : http.GetRequester();
}

std::int32_t RequestModuleArchiveFrom(AT::IHttpInstance& http, const ModuleFetch& fetch,
                                      std::optional<DWORD> linkTimeStamp, const void* caller) {
  AT::IHttpRequester* requester = SelectRequester(http, linkTimeStamp);
  if (requester == nullptr) return 0;
  const std::optional<std::u16string> address = GetModuleArchiveAddress();
  if (!address) {
    // Refused setting (logged): no attempt can succeed, so the wait ends now.
    if (fetch.event) fetch.event->Set();
    return 0;
  }
  const AT::HttpCompletion completion = CModuleArchiveCompletion(fetch, GetModuleFolder());
  return requester->Download(caller, address->c_str(), ARCHIVE_REQUEST_HEADERS, 0, 0, completion);
}

std::int32_t RequestModuleArchive(ModuleFetch& fetch) {
  AT::IHttpInstance* http = GetInstance();
  if (http == nullptr) return 0;
  return RequestModuleArchiveFrom(*http, fetch, GetHttpLibraryLinkTimeStamp(),
                                  __builtin_return_address(0));
}
