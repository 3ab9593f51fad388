#include "private_folders.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path MakeRoot(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}
}  // namespace

CPrivateFolders::CPrivateFolders(const char* prefix) : root(MakeRoot(prefix)) {
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  fs::create_directories(root / "config" / "NuvoGame5" / "data");
  fs::create_directories(root / "config" / "NuvoGame5" / "temp");
  fs::create_directories(root / "www");
  fs::create_directories(root / "save");
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
}

CPrivateFolders::~CPrivateFolders() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
