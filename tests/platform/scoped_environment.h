// Sets an environment variable for one test and restores it afterwards. On Windows the process
// environment itself (SetEnvironmentVariableW), which the system's calls read.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/code_page.h"

namespace fixture {

class CScopedEnvironment {
 public:
  CScopedEnvironment(const char* name, const char* value) : name(name) {
    previous = Get(name);
    Set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~CScopedEnvironment() { Set(name.c_str(), previous); }
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

 private:
#ifdef _WIN32
  static std::wstring Wide(const std::string& text) {
    const std::u16string wide = platform::Utf8ToWide(text);
    return std::wstring(wide.begin(), wide.end());
  }
  static std::optional<std::string> Get(const char* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(Wide(name).c_str(), buffer, 32768);
    if (length == 0 || length >= 32768) return std::nullopt;
    return platform::WideToUtf8(std::u16string(buffer, buffer + length));
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(Wide(name).c_str(), value ? Wide(*value).c_str() : nullptr);
  }
#else
  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
#endif

  std::string name;
  std::optional<std::string> previous;
};

}  // namespace fixture
