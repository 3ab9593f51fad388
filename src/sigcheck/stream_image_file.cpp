/*
 * Answers image size, seek and read requests over one C stream, whose single position all three
 * share.
 */
#include "sigcheck/stream_image_file.h"

#include <cerrno>
#include <limits>

#include "platform/file_stream.h"
#include "platform/last_error.h"

bool CStreamImageFile::GetSize(std::uint64_t& size) {
  // The position is saved first and restored after measuring, so the next read continues where it
  // would have.
  const std::int64_t position = platform::TellFileStream(stream);
  if (position < 0 || !platform::SeekFileStream(stream, 0, SEEK_END)) return false;
  const std::int64_t end = platform::TellFileStream(stream);
  if (end < 0 || !platform::SeekFileStream(stream, position, SEEK_SET)) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool CStreamImageFile::Seek(std::uint64_t offset) {
  // A larger offset would turn negative in the signed cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    platform::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return platform::SeekFileStream(stream, static_cast<std::int64_t>(offset), SEEK_SET) != FALSE;
}

bool CStreamImageFile::Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
  errno = 0;
  bytesRead = static_cast<std::uint32_t>(std::fread(buffer, 1, length, stream));
  // A short count without a stream error is end of file and succeeds, with bytesRead telling how
  // much arrived.
  if (bytesRead < length && std::ferror(stream) != 0) {
    platform::SetLastErrorFromErrno(errno);
    std::clearerr(stream);
    return false;
  }
  std::clearerr(stream);
  return true;
}
