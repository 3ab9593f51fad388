// One request for the module archive through the HTTP library. Which requester the library
// offers depends on its build: the one build linked within the day after 1560960000 (Unix
// time) has it in slot 8, every other build in slot 7.
#pragma once

#include <cstdint>
#include <optional>

#include "http/nuvo_game_http.h"
#include "platform/types.h"
#include "thunder_module/module_fetch.h"

constexpr DWORD HTTP_BUILD_LINK_TIME = 1560960000;
constexpr DWORD HTTP_BUILD_LINK_SPAN = 86400;

// The library's link time stamp, when it is loaded and carries one.
std::optional<DWORD> GetHttpLibraryLinkTimeStamp();

// True when the stamp names the build whose requester is in slot 8.
bool UsesBuildRequester(std::optional<DWORD> linkTimeStamp);

AT::IHttpRequester* SelectRequester(AT::IHttpInstance& http, std::optional<DWORD> linkTimeStamp);

// Slot 1 of the chosen requester with the archive's address and a completion bound to a copy
// of fetch; the request call's result (0 when there is no requester). A refused content host
// makes no request, ends the run's wait and gives 0.
std::int32_t RequestModuleArchiveFrom(AT::IHttpInstance& http, const ModuleFetch& fetch,
                                      std::optional<DWORD> linkTimeStamp, const void* caller);
