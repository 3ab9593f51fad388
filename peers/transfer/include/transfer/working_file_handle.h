// The working file of a segmented download, open for writes at any offset: opening creates a
// missing file and keeps what an existing one holds. Closed with the object.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

class CWorkingFileHandle {
 public:
  explicit CWorkingFileHandle(const std::string& path);
  ~CWorkingFileHandle();
  CWorkingFileHandle(const CWorkingFileHandle&) = delete;
  CWorkingFileHandle& operator=(const CWorkingFileHandle&) = delete;

  // For SegmentedRequest::fd; -1 when the open failed.
  int Fd() const { return fd; }
  // errno of the failed open, or of the failed Size.
  int Error() const { return error; }
  // Bytes in the file, -1 when that cannot be had.
  std::int64_t Size();
  void Close();

 private:
  int fd = -1;
  int error = 0;
};

}  // namespace transfer
