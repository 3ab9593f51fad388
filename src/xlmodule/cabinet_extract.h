// The cabinet iterator's callback that unpacks the module archive into the Thunder module
// folder. Entries whose names could reach outside that folder are skipped.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

// The target for a name in the cabinet ('\' or '/' between folders), or empty when the name is
// absolute, has a drive prefix, is empty, or has an empty, "." or ".." component.
std::u16string CabinetEntryTarget(const std::u16string& folder, std::u16string_view nameInCabinet);

// context is the target folder (a const std::u16string*).
UINT CabinetFileCallback(void* context, UINT notification, UINT_PTR param1, UINT_PTR param2);
