// Sets an environment variable for one test and restores it afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "environment_override.h"

namespace fixture {

class CScopedEnvironment {
 public:
  CScopedEnvironment(const char* name, const char* value) : name(name) {
    // Copied at once, since setting the variable may invalidate the pointer getenv returned. A
    // variable that was not set leaves previous empty, and the destructor then unsets it again.
    if (const char* old = std::getenv(name)) previous = old;
    // A null value removes the variable for the lifetime of the object.
    Set(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~CScopedEnvironment() { Set(previous); }
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) test_support::SetEnvironment(name, *value);
    else test_support::UnsetEnvironment(name);
  }

  std::string name;
  std::optional<std::string> previous;
};

}  // namespace fixture
