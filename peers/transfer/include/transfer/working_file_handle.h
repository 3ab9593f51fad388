// The working file of a single-file download, and the last step of every such download: the
// size check and the move onto the target's name. Closed with the object.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

enum class WorkingFileClaim {
  TAKEN,
  OPEN_FAILED,     // Error() says why
  BUSY,            // another download holds the one-writer lock
  KEEPS_CHANGING,  // the name gave another file after every lock
};

// How the move of a finished download went.
struct WorkingFileMove {
  enum class Step { MOVED, SIZE_UNKNOWN, WRONG_SIZE, MOVE_FAILED };
  Step step = Step::MOVED;
  std::int64_t onDisk = -1;  // the working file's size, when it could be had
  int error = 0;             // errno of SIZE_UNKNOWN and MOVE_FAILED
};

class CWorkingFileHandle {
 public:
  CWorkingFileHandle() = default;
  // Opens for writes at any offset: a missing file is created, an existing one keeps its bytes.
  explicit CWorkingFileHandle(const std::string& path);
  ~CWorkingFileHandle();
  CWorkingFileHandle(const CWorkingFileHandle&) = delete;
  CWorkingFileHandle& operator=(const CWorkingFileHandle&) = delete;

  // Opens for writes and takes the one-writer lock, across tasks and processes, until Close. An
  // empty working file may be removed by a task that ended between the open and the lock; the
  // locked file must be the one the name still gives, so that case opens again.
  WorkingFileClaim Claim(const std::string& path);
  // Opens an existing file for reading only (for the move of one written through another
  // descriptor).
  bool OpenExisting(const std::string& path);

  // For SegmentedRequest::fd; -1 when the open failed.
  int Fd() const { return fd; }
  // errno of the failed open, or of the failed Size.
  int Error() const { return error; }
  // Bytes in the file, -1 when that cannot be had.
  std::int64_t Size();
  void Close();
  // Never completes an incomplete file: only a file of exactly size bytes is moved onto target,
  // replacing what is there. Closes the file first (Windows moves no file that is open).
  WorkingFileMove MoveInto(const std::string& target, std::int64_t size);

 private:
  bool Open(int opened);

  std::string path;
  int fd = -1;
  int error = 0;
};

// Removes the working file at path when it holds no byte, taking the one-writer lock first so
// that no download is writing it, and only if the name still gives the file that was checked (a
// link there is not followed). True when it was removed.
bool RemoveEmptyWorkingFile(const std::string& path);

}  // namespace transfer
