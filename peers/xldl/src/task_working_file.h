// A task's working file, claimed and finished the same way by the plain and the segmented
// transfer, with the Thunder SDK's own failure texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http_transfer.h"
#include "transfer/working_file_handle.h"

namespace xldl {

// Opens and locks the task's working file (the folder must exist already: a missing one is the
// caller's mistake, not ours to make); the failed result when that cannot be.
std::optional<TransferResult> ClaimWorkingFile(transfer::CWorkingFileHandle& file,
                                               const std::string& workingPath);

// Moves a working file of exactly total bytes to the save path and removes its side file.
TransferResult CompleteWorkingFile(transfer::CWorkingFileHandle& file, const TransferRequest& request,
                                   std::int64_t total);

}  // namespace xldl
