/*
 * Uses the error_code overload, so a refused link gives false instead of an exception.
 */
#include "symbolic_link.h"

namespace test_support {

bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

}  // namespace test_support
