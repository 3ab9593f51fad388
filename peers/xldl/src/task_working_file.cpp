/*
 * Turns each outcome of claiming and moving a working file into a TransferResult with the SDK's
 * code and text. ClaimWorkingFile comes first and returns nothing on success; CompleteWorkingFile
 * later takes the same handle, moves the file and then drops the side file.
 */
#include "task_working_file.h"

#include <cerrno>

#include "fail_reason.h"
#include "side_file.h"
#include "xldl/xl_records.h"

namespace xldl {

namespace {

TransferResult Failed(std::int32_t code, std::string reason) {
  return {TransferOutcome::FAILED, code, std::move(reason)};
}

}  // namespace

std::optional<TransferResult> ClaimWorkingFile(transfer::CWorkingFileHandle& file,
                                               const std::string& workingPath) {
  switch (file.Claim(workingPath)) {
    case transfer::WorkingFileClaim::TAKEN:
      return std::nullopt;
    case transfer::WorkingFileClaim::OPEN_FAILED:
      // EIO stands in when the handle has no error code to report.
      return Failed(XL_ERROR_FILE, FileReason(workingPath, file.Error() != 0 ? file.Error() : EIO));
    case transfer::WorkingFileClaim::BUSY:
      return Failed(XL_ERROR_FILE, "another download is writing " + workingPath);
    case transfer::WorkingFileClaim::KEEPS_CHANGING:
      break;
  }
  return Failed(XL_ERROR_FILE, "another download keeps replacing " + workingPath);
}

TransferResult CompleteWorkingFile(transfer::CWorkingFileHandle& file, const TransferRequest& request,
                                   std::int64_t total) {
  const std::string workingPath = WorkingPathOf(request.savePath);
  // The expected total goes along so that a file of another size is refused: 900 bytes on disk
  // against 1000 announced ends as WRONG_SIZE.
  const transfer::WorkingFileMove move = file.MoveInto(request.savePath, total);
  switch (move.step) {
    case transfer::WorkingFileMove::Step::MOVED:
      break;
    case transfer::WorkingFileMove::Step::SIZE_UNKNOWN:
      return Failed(XL_ERROR_FILE, FileReason(workingPath, move.error != 0 ? move.error : EIO));
    case transfer::WorkingFileMove::Step::WRONG_SIZE:
      return Failed(XL_ERROR_FILE, workingPath + " holds " + std::to_string(move.onDisk) +
                                       " bytes, not the " + std::to_string(total) + " announced");
    case transfer::WorkingFileMove::Step::MOVE_FAILED:
      // A failed move has a code of its own, so callers can tell it from the other file errors.
      return Failed(XL_ERROR_FINAL_RENAME, "cannot move " + workingPath + " to " + request.savePath +
                                               " (" + SystemErrorText(move.error) + ")");
  }
  // Reached only after the move; every failure above returns first and leaves the side file in
  // place.
  RemoveSideFile(SidePathOf(request.savePath));
  return {TransferOutcome::COMPLETE, 0, {}};
}

}  // namespace xldl
