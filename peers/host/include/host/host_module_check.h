// The host's export number 1: approves a library path before the worker loads it. Nonzero
// means the file may be loaded. Exported under the fixed name below, which the platform's
// loader resolves for "export number 1 of the executable" (on Windows it is export number 1
// itself, by host_exports.def).
#pragma once

#include <cstdint>
#include <string>

extern "C" std::int32_t NuvoHostModuleCheck(const char16_t* path);

// The rule itself: nonzero only when path is a full path naming an existing regular file inside
// clientFolder once ".." and symbolic links are resolved on both.
std::int32_t CheckModulePathInFolder(const std::u16string& clientFolder, const std::u16string& path);
