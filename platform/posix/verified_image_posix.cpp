// The copy is a memfd sealed against every change before anyone reads it; its /proc/self/fd
// name opens the very same bytes again, for the checks and for the dynamic loader.
#include "platform/verified_image.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/open_for_reading_posix.h"

namespace platform {
namespace {

using posix::CFileDescriptor;

// Far above any library the worker checks; the copy lives in memory.
constexpr std::uint64_t MAX_IMAGE_SIZE = std::uint64_t{1} << 30;

thread_local std::string lastImageError;

std::unique_ptr<CVerifiedImage> Fail(const std::string& path, int error, const std::string& reason) {
  lastImageError = path + ": " + reason;
  SetLastErrorFromErrno(error);
  return nullptr;
}

// Copies to the end of the file as it is read, whatever its size was when it was opened.
bool CopyWhole(int from, int to, std::uint64_t& copied) {
  copied = 0;
  for (;;) {
    const ssize_t sent = ::sendfile(to, from, nullptr, 1 << 20);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    if (sent == 0) return true;
    copied += static_cast<std::uint64_t>(sent);
    if (copied > MAX_IMAGE_SIZE) {
      errno = EFBIG;
      return false;
    }
  }
}

std::string LocationOf(int fd) {
  char buffer[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::unique_ptr<CVerifiedImage> CVerifiedImage::Open(const std::u16string& path, bool refuseLink) {
  std::string native;
  if (!posix::ToNativePath(path, native)) return Fail("(path)", EINVAL, "empty, or holds a NUL character");
  if (native.front() != '/') return Fail(native, EINVAL, "not a full path");
  CFileDescriptor source(posix::OpenRegularFileForReading(
      native, refuseLink ? posix::LinkRule::REFUSE_LINK : posix::LinkRule::FOLLOW));
  if (!source.IsOpen()) {
    const int error = errno;
    return Fail(native, error, posix::OpenFailureText(error));
  }
  struct stat info {};
  if (::fstat(source.Get(), &info) != 0) return Fail(native, errno, "cannot read its attributes");
  if (static_cast<std::uint64_t>(info.st_size) > MAX_IMAGE_SIZE) return Fail(native, EFBIG, "too large");

  CFileDescriptor copy(::memfd_create("nuvo-verified-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.IsOpen()) return Fail(native, errno, "cannot make the in-memory copy");
  std::uint64_t copied = 0;
  if (!CopyWhole(source.Get(), copy.Get(), copied)) {
    const int error = errno;
    return Fail(native, error, "cannot read the file");
  }
  if (::fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return Fail(native, errno, "cannot seal the in-memory copy");
  }

  std::unique_ptr<CVerifiedImage> image(new CVerifiedImage);
  image->path = path;
  image->location = posix::FromNativePath(LocationOf(source.Get()));
  image->copy = copy.Release();
  image->copyPath = posix::FromNativePath("/proc/self/fd/" + std::to_string(image->copy));
  return image;
}

CVerifiedImage::~CVerifiedImage() {
  if (copy >= 0) ::close(copy);
}

std::string GetLastImageError() { return lastImageError; }

}  // namespace platform
