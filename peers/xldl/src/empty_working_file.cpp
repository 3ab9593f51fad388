/*
 * Removes the side file only after the working file has gone, so kept data keeps its record.
 */
#include "empty_working_file.h"

#include "http_transfer.h"
#include "side_file.h"
#include "transfer/working_file_handle.h"

namespace xldl {

void RemoveEmptyWorkingFile(const std::string& savePath) {
  if (transfer::RemoveEmptyWorkingFile(WorkingPathOf(savePath))) RemoveSideFile(SidePathOf(savePath));
}

}  // namespace xldl
