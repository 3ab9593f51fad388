// Test processes that start real workers give them folders of their own, so that the
// single-instance lock, the IPC endpoints and the user's data never meet a real worker's.
#pragma once

#include <filesystem>

#include "temp_folder.h"

class CPrivateFolders {
 public:
  // Makes <tmp>/<prefix>XXXXXX with run/ (0700, XDG_RUNTIME_DIR), config/ (XDG_CONFIG_HOME)
  // holding NuvoGame5/data and NuvoGame5/temp, www/ and save/; sets both variables for this
  // process and its children. Make one before anything touches the IPC library.
  explicit CPrivateFolders(const char* prefix);
  CPrivateFolders(const CPrivateFolders&) = delete;
  CPrivateFolders& operator=(const CPrivateFolders&) = delete;

 private:
  test_support::CTempFolder folder;

 public:
  const std::filesystem::path root;
};
