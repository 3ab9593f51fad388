// A working file that holds no byte is of no use to a later resume; a task that fails or is
// deleted leaves none behind.
#pragma once

#include <string>

namespace xldl {

// Removes "<save path>.td" and its side file when the working file is empty and no task holds
// its lock (a task on the same save path may be about to write it).
void RemoveEmptyWorkingFile(const std::string& savePath);

}  // namespace xldl
