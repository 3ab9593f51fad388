/*
 * Builds the folder tree first and only then points the two XDG variables into it, so that whoever
 * reads them finds existing folders. The root is taken from the temporary folder's path, so that
 * member must be initialised first.
 */
#include "private_folders.h"

#include "environment_override.h"

namespace fs = std::filesystem;

CPrivateFolders::CPrivateFolders(const char* prefix) : folder(prefix), root(folder.Path()) {
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  fs::create_directories(root / "config" / "NuvoGame5" / "data");
  fs::create_directories(root / "config" / "NuvoGame5" / "temp");
  fs::create_directories(root / "www");
  fs::create_directories(root / "save");
  test_support::SetEnvironment("XDG_RUNTIME_DIR", (root / "run").string());
  test_support::SetEnvironment("XDG_CONFIG_HOME", (root / "config").string());
}
