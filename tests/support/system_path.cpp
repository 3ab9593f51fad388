/*
 * Rewrites only paths that start with a slash, and only under Wine; relative paths and those with
 * a drive pass through unchanged.
 */
#include "system_path.h"

#include "test_system.h"

namespace test_support {

std::filesystem::path SystemPath(const std::filesystem::path& path) {
  const std::string text = path.generic_string();
  if (!ON_WINDOWS || !UnderWine() || !text.starts_with('/')) return path;
  return std::filesystem::path("Z:" + text).make_preferred();
}

}  // namespace test_support
