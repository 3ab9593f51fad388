/*
 * Moves a finished working file onto its target and words the outcome. Both overloads return
 * nullopt on success and a message otherwise; the one that takes only paths opens the file and
 * passes the handle to the other, so size check and wording are shared.
 */
#include "working_move.h"

#include <cerrno>

#include "path_text.h"
#include "transfer_failure.h"

std::optional<std::string> MoveWorkingInto(transfer::CWorkingFileHandle& file,
                                           const std::filesystem::path& working,
                                           const std::filesystem::path& target, std::int64_t size) {
  const transfer::WorkingFileMove move = file.MoveInto(PathText(target), size);
  switch (move.step) {
    case transfer::WorkingFileMove::Step::MOVED:
      return std::nullopt;
    case transfer::WorkingFileMove::Step::SIZE_UNKNOWN:
      // A step may fail without an error code; EIO then keeps the text from describing error 0,
      // which reads as success.
      return DescribeFileError(move.error != 0 ? move.error : EIO, PathText(working));
    case transfer::WorkingFileMove::Step::WRONG_SIZE:
      // With 990 bytes on disk and a size of 1000 this reads "990 of 1000 bytes".
      return "the downloaded file has " + std::to_string(move.onDisk) + " of " +
             std::to_string(size) + " bytes";
    case transfer::WorkingFileMove::Step::MOVE_FAILED:
      break;
  }
  return "cannot move " + PathText(working) + " to " + PathText(target) + " (" +
         ErrorText(move.error) + ")";
}

std::optional<std::string> MoveWorkingInto(const std::filesystem::path& working,
                                           const std::filesystem::path& target, std::int64_t size) {
  transfer::CWorkingFileHandle file;
  if (!file.OpenExisting(PathText(working))) {
    return DescribeFileError(file.Error() != 0 ? file.Error() : EIO, PathText(working));
  }
  return MoveWorkingInto(file, working, target, size);
}
