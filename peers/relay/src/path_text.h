// A path as UTF-8 text, for the transfer core's calls and for messages: string() would read it in
// the ANSI code page on Windows, and throw for a name outside it.
#pragma once

#include <filesystem>
#include <string>

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
