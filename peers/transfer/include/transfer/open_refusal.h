// What a download does with a name where something stands that it must not take as its own file
// (file_calls.h says which): the task fails with a reason, before it writes anything.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace transfer {

struct RefusedName {
  std::string path;
  int error = 0;  // errno of the refused open
};

// The first of paths where something stands that the opens of file_calls.h refuse or cannot
// open; nothing when each is free or a file the download may use. Side files are checked so
// before a task starts, because a side file that cannot be read would otherwise pass for a
// missing one and be replaced.
std::optional<RefusedName> FirstRefusedName(const std::vector<std::string>& paths);

// "not a regular file: PATH" for ENXIO, "a symbolic link, which is not accepted here: PATH" for
// ELOOP, empty for every other error (the caller's own text says those).
std::string RefusedOpenReason(const std::string& path, int error);

}  // namespace transfer
