// Where the module archive lives: "http://" + the content server's host +
// "/nuvogame/XlModule.cab". The host is the environment variable NUVO_CONTENT_HOST ("name" or
// "name:port"), else the build's default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char16_t CONTENT_HOST_VARIABLE[] = u"NUVO_CONTENT_HOST";
inline constexpr char16_t MODULE_ARCHIVE_PATH[] = u"/nuvogame/XlModule.cab";

// Whether text can stand as the host part of the address: a name of letters, digits, '.', '-'
// and '_', or an IPv6 literal in brackets, then at most a ':' and a port from 1 to 65535.
// Nothing that could start a path, a query or user info, and no space or control character
// (a port file written with CRLF must not pass as a host).
bool IsUsableContentHost(std::u16string_view text);

// The setting when it is usable, the build's default when it is unset or empty; nothing when it
// is set to anything else, which is logged: fetching from the default instead would hide the
// mistake behind a download from a server the setting meant to replace.
std::optional<std::u16string> GetContentHost();

// The archive's address, or nothing when the setting is refused.
std::optional<std::u16string> GetModuleArchiveAddress();
