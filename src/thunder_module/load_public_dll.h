// Loads a library of the maker only when it is loaded already (which adds a reference), when
// the self-protection driver vouches for the process, or when it carries a valid platform
// signature of a kind other than the resource signature.
#pragma once

#include <string>

#include "platform/dynamic_library.h"

platform::HMODULE LoadPublicDll(const std::u16string& path);
