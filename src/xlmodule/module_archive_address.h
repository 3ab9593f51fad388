// Where the module archive lives: "http://" + the content server's host +
// "/nuvogame/XlModule.cab". The host is the environment variable NUVO_CONTENT_HOST ("name" or
// "name:port"), else the build's default.
#pragma once

#include <string>
#include <string_view>

inline constexpr char16_t CONTENT_HOST_VARIABLE[] = u"NUVO_CONTENT_HOST";
inline constexpr char16_t MODULE_ARCHIVE_PATH[] = u"/nuvogame/XlModule.cab";

// Whether text can stand as the host part of the address: letters, digits, '.', '-', '_', ':'
// and the brackets of an IPv6 literal, nothing that could start a path, a query or user info.
bool IsUsableContentHost(std::u16string_view text);

// The setting when it is usable, else the build's default.
std::u16string GetContentHost();

std::u16string GetModuleArchiveAddress();
