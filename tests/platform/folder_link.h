// Links for the tests that need one: a symbolic link on POSIX; on Windows a junction, which needs
// no privilege (symbolic links do). False when the system here cannot make one (Wine 8 makes
// neither: its CreateSymbolicLinkW reports success and does nothing).
#pragma once

#include <filesystem>

namespace fixture {

bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace fixture
