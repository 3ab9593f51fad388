/*
 * Limits claimed ranges to where the file actually holds data, and tells whether a file is one
 * unbroken run of data.
 */
#include "transfer/ranges_on_disk.h"

#include "transfer/file_calls.h"

namespace transfer {

bool RangesOnDisk(int fd, const std::vector<ByteRange>& claimed, std::vector<ByteRange>& onDisk) {
  std::vector<ByteRange> data;
  if (!files::DataRanges(fd, data)) return false;
  const std::int64_t end = data.empty() ? 0 : data.back().end;
  onDisk = IntersectRanges(claimed, data, end);
  return true;
}

std::int64_t UnbrokenPrefix(int fd) {
  const std::int64_t size = files::Size(fd);
  std::vector<ByteRange> data;
  if (size < 0 || !files::DataRanges(fd, data)) return -1;
  if (size == 0) return 0;
  // A hole anywhere, even at the tail, fails this test and gives -1.
  const bool whole = data.size() == 1 && data.front() == ByteRange{0, size};
  return whole ? size : -1;
}

}  // namespace transfer
