/*
 * Lets mkdtemp pick the name and make the folder in one step, open to its owner only; it writes
 * the name into the pattern's own buffer.
 */
#include "unique_folder.h"

#include <stdlib.h>

#include <stdexcept>

namespace test_support {

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent,
                                       const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + pattern);
  }
  return pattern;
}

}  // namespace test_support
