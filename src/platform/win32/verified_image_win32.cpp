// On Windows the checked file is held instead of copied: opened once, shared for reading only,
// so it can be neither written nor renamed, replaced or deleted until the object goes. A folder
// that holds an open file cannot be renamed either, so the file's final path keeps naming the
// held file; the checks read that name and the loader loads it.
#include "platform/verified_image.h"

#include <cstdint>

#include "platform/utf_codec.h"
#include "platform/win32/held_file_win32.h"

namespace platform {
namespace {

// As on the other systems: far above any library the worker checks.
constexpr std::uint64_t MAX_IMAGE_SIZE = std::uint64_t{1} << 30;

thread_local std::string lastImageError;

std::unique_ptr<CVerifiedImage> Fail(const std::u16string& path, DWORD code,
                                     const std::string& reason) {
  lastImageError = (path.empty() ? std::string("(path)") : utf::Utf16ToUtf8(path)) + ": " + reason;
  ::SetLastError(code);
  return nullptr;
}

}  // namespace

std::unique_ptr<CVerifiedImage> CVerifiedImage::Open(const std::u16string& path, bool refuseLink) {
  win32::CHeldFile file = win32::CHeldFile::Open(
      path, refuseLink ? win32::LinkRule::REFUSE_LINK : win32::LinkRule::FOLLOW);
  if (!file.IsOpen()) return Fail(path, file.Error(), file.Reason());
  if (file.Size() > MAX_IMAGE_SIZE) return Fail(path, ERROR_NOT_ENOUGH_MEMORY, "too large");
  const std::u16string location = file.FinalPath();
  if (location.empty()) {
    const DWORD code = ::GetLastError();
    return Fail(path, code, "cannot tell where it lies: " + win32::SystemErrorText(code));
  }
  std::unique_ptr<CVerifiedImage> image(new CVerifiedImage);
  image->path = path;
  image->location = location;
  image->copyPath = location;
  image->heldFile = file.Release();
  ::SetLastError(ERROR_SUCCESS);
  return image;
}

CVerifiedImage::~CVerifiedImage() {
  if (heldFile != nullptr) ::CloseHandle(static_cast<HANDLE>(heldFile));
}

std::string GetLastImageError() { return lastImageError; }

}  // namespace platform
