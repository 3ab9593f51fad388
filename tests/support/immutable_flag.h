// The file system's immutable attribute, which even the owner (and root) cannot write past: the
// tests use it for a target that refuses to be replaced.
#pragma once

#include <filesystem>

namespace test_support {

// Sets or clears the attribute; false where the file system has none.
bool SetImmutable(const std::filesystem::path& path, bool on);

}  // namespace test_support
