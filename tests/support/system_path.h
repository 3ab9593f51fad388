// A path of the build machine as the programs under test name it. Under Wine the build's Unix
// paths ("/a/b") are "Z:\a\b": Wine maps drive Z: to the Unix root, and a path without a drive
// would be read on the current drive or as a switch on a command line. Elsewhere the path as it
// is.
#pragma once

#include <filesystem>

namespace test_support {

std::filesystem::path SystemPath(const std::filesystem::path& path);

}  // namespace test_support
