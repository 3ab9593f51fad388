/*
 * Makes the folder on construction and removes it on destruction, ignoring errors because a
 * destructor must not throw.
 */
#include "temp_folder.h"

#include "unique_folder.h"

namespace fs = std::filesystem;

namespace test_support {

CTempFolder::CTempFolder(const std::string& prefix)
    : path(MakeUniqueFolder(fs::temp_directory_path(), prefix)) {}

CTempFolder::~CTempFolder() {
  std::error_code ignored;
  // Read-only folders left by a test would stop the removal.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows a link and would alter its target, perhaps outside this folder.
    // Other entries get theirs before the iterator steps into them.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

}  // namespace test_support
