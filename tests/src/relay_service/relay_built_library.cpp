/*
 * Supplies a binder that looks for the Relay library in the folder it was built into and accepts
 * module paths by checking them against NUVO_BUILD_DIR.
 */
#include "relay_built_library.h"

#include <filesystem>

#include "host/host_module_check.h"
#include "relay_test_files.h"

namespace {

std::int32_t BuildTreeCheck(const char16_t* path) {
  return CheckModulePathInFolder(Wide(std::filesystem::path(NUVO_BUILD_DIR)), path);
}

}  // namespace

RelayBinder BuiltRelayBinder() {
  return [] {
    return FindAndBindRelay(Wide(std::filesystem::path(RELAY_PEER_LIBRARY).parent_path()),
                            &BuildTreeCheck);
  };
}
