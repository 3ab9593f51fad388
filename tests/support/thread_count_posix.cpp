/*
 * Counts the entries of /proc/self/task, where Linux keeps one folder for each thread.
 */
#include "thread_count.h"

#include <filesystem>

namespace test_support {

int ThreadCount() {
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task");
       it != std::filesystem::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}

}  // namespace test_support
