/*
 * Copies one regular file over another so that the target name ends up with a whole new copy or
 * keeps what it had. CopyFileReplaceFast checks both ends, picks the name to write to, and hands
 * the two descriptors to CopyData. It then sets the times, closes the output and, when it wrote
 * beside the target, renames. The steps after opening share ok and error, so the first failure
 * skips the rest and reaches the cleanup at the end.
 */
#include "platform/file_copy.h"

#include <cerrno>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"

namespace platform {
namespace {

using posix::CFileDescriptor;
using posix::WriteAll;

constexpr std::size_t COPY_BLOCK = 1 << 20;

BOOL Fail(int error) {
  SetLastErrorFromErrno(error);
  return FALSE;
}

// In-kernel copy where the file system offers it, else through one large buffer. Copies the
// file as long as it was when measured.
bool CopyData(int from, int to, off_t size) {
  off_t left = size;
  while (left > 0) {
    // With null offsets the kernel moves both file positions, so after a break the read loop below
    // carries on where this one stopped.
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr,
                                             static_cast<std::size_t>(left), 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      // These errors mean that this pair of files cannot be copied in the kernel, not that the
      // copy failed.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return false;
    }
    // End of file before left reached 0: the source shrank after it was measured, and the shorter
    // copy counts as success.
    if (copied == 0) return true;
    left -= copied;
  }
  if (left == 0) return true;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[COPY_BLOCK]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  while (left > 0) {
    // The last block is cut to what is left, so bytes appended meanwhile are not copied. With
    // 1,500,000 bytes the reads ask for up to 1,048,576, then 451,424.
    const std::size_t want = left < static_cast<off_t>(COPY_BLOCK) ? static_cast<std::size_t>(left)
                                                                   : COPY_BLOCK;
    const ssize_t got = ::read(from, buffer.get(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, buffer.get(), static_cast<std::size_t>(got))) return false;
    left -= got;
  }
  return true;
}

// The temporary name stays in the target's folder, hence on its file system, because rename cannot
// cross file systems.
std::string TemporaryBeside(const std::string& target) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  char name[40];
  std::snprintf(name, sizeof name, ".~cp%016llx.tmp",
                static_cast<unsigned long long>(generator()));
  return folder + name;
}

}  // namespace

BOOL CopyFileReplaceFast(const std::u16string& from, const std::u16string& to) {
  std::string source;
  std::string target;
  if (!posix::ToNativePath(from, source) || !posix::ToNativePath(to, target)) return FALSE;
  CFileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.IsOpen()) return Fail(errno);
  struct stat info {};
  if (::fstat(input.Get(), &info) != 0) return Fail(errno);
  if (!S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat existing {};
  const bool targetExists = ::lstat(target.c_str(), &existing) == 0;
  // Rename needs write permission on the folder only, so a read-only target has to be refused
  // here.
  if (targetExists && !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode) &&
      (existing.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Permission bits only, plus owner write: a 0444 source asks for 0644, and the umask still
  // applies.
  const mode_t mode = (info.st_mode & 0777) | S_IWUSR;
  constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

  // A new file is written in place (removed again if the copy fails); an existing one is replaced
  // by a complete copy written beside it.
  std::string written;
  CFileDescriptor output;
  if (!targetExists) {
    output.Reset(::open(target.c_str(), CREATE_NEW, mode));
    if (output.IsOpen()) written = target;
    else if (errno != EEXIST) return Fail(errno);
  }
  // Also reached when the target appeared after the lstat. A name already taken brings another
  // random one, up to eight tries.
  for (int attempt = 0; attempt < 8 && !output.IsOpen(); ++attempt) {
    written = TemporaryBeside(target);
    output.Reset(::open(written.c_str(), CREATE_NEW, mode));
    if (!output.IsOpen() && errno != EEXIST) return Fail(errno);
  }
  if (!output.IsOpen()) return Fail(EEXIST);

  bool ok = CopyData(input.Get(), output.Get(), info.st_size);
  int error = errno;
  if (ok) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ok = ::futimens(output.Get(), times) == 0;
    error = errno;
  }
  if (ok) {
    // Release comes first so that the destructor does not close the number again. Close is checked
    // because some file systems report write errors only then.
    ok = ::close(output.Release()) == 0;
    error = errno;
  }
  if (ok && written != target) {
    ok = ::rename(written.c_str(), target.c_str()) == 0;
    error = errno;
  }
  // error was saved after each step, since closing and unlinking may change errno.
  if (!ok) {
    output.Reset();
    ::unlink(written.c_str());
    return Fail(error);
  }
  return TRUE;
}

}  // namespace platform
