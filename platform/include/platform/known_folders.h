// The folders the worker finds its way by. Any thread.
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

// Full path of the process's executable file (the host executable, not this library); empty
// when it cannot be read.
NUVO_PLATFORM_API std::u16string GetExecutablePath();

// The user's roaming application-data folder, without trailing separator; empty when unknown.
NUVO_PLATFORM_API std::u16string GetAppDataFolder();

// The temporary folder, with a trailing separator.
NUVO_PLATFORM_API std::u16string GetTempFolder();

// Creates a new empty file with a unique name in folder whose name starts with prefix; returns
// its path, or empty on failure.
NUVO_PLATFORM_API
std::u16string CreateUniqueTempFile(const std::u16string& folder, const std::u16string& prefix);

}  // namespace platform
