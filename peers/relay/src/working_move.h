// The last step of every download of the library, over HTTP or in the swarm: the working file
// moved onto the target at exactly the announced size, and the text of what stopped it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "transfer/working_file_handle.h"

// Moves file (the claimed working file at working) onto target; the reason when it did not.
std::optional<std::string> MoveWorkingInto(transfer::CWorkingFileHandle& file,
                                           const std::filesystem::path& working,
                                           const std::filesystem::path& target, std::int64_t size);
// The same for a working file no longer held open: it is opened by its name first.
std::optional<std::string> MoveWorkingInto(const std::filesystem::path& working,
                                           const std::filesystem::path& target, std::int64_t size);
