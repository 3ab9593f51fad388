// Making a symbolic link for the tests of code that must never follow one. Where the system
// cannot make one for this user (Windows without the privilege or developer mode, Wine 8, whose
// CreateSymbolicLinkW makes nothing), the test skips with SYMBOLIC_LINK_REFUSED.
#pragma once

#include <filesystem>

namespace test_support {

inline constexpr const char* SYMBOLIC_LINK_REFUSED =
    "this system does not let the tests make symbolic links";

// A link at link to target (a folder link when target is a folder); whether it is there now.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace test_support
