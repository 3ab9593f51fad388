// On Windows the checked file is held instead of copied: opened once, shared for reading only,
// so it can be neither written nor renamed, replaced or deleted until the object goes. Its
// folders are held too, shared for everything but deletion, so that none of them can be renamed
// or replaced meanwhile (Windows refuses that for a folder with an open file inside anyway;
// Wine does not): the file's final path keeps naming the held file, and the checks read that
// name and the loader loads it.
#include "platform/verified_image.h"

#include <cstdint>
#include <memory>
#include <vector>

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

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using CFolderHold = std::unique_ptr<void, HandleCloser>;

struct HeldImage {
  win32::CHeldFile file;
  std::vector<CFolderHold> folders;
};

// Index just past the root of a full path ("C:\", "\\server\share\"), or npos.
std::size_t RootEnd(const std::u16string& path) {
  if (path.rfind(u"\\\\", 0) != 0) return path.size() >= 3 ? 3 : std::u16string::npos;
  const std::size_t server = path.find(u'\\', 2);
  if (server == std::u16string::npos) return server;
  const std::size_t share = path.find(u'\\', server + 1);
  return share == std::u16string::npos ? share : share + 1;
}

// Holds every folder between the root and the file at location against deletion and renaming.
// Listing access makes the handle count in the system's sharing checks.
bool HoldFolders(const std::u16string& location, std::vector<CFolderHold>& folders) {
  const std::size_t rootEnd = RootEnd(location);
  if (rootEnd == std::u16string::npos) return false;
  for (std::size_t at = location.find(u'\\', rootEnd); at != std::u16string::npos;
       at = location.find(u'\\', at + 1)) {
    const std::u16string folder = location.substr(0, at);
    HANDLE handle = ::CreateFileW(win32::WidePath(folder), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A folder the user may pass through but not list stays unheld: Windows itself refuses
      // to rename a folder with an open file inside.
      if (::GetLastError() == ERROR_ACCESS_DENIED) continue;
      return false;
    }
    folders.emplace_back(handle);
  }
  return true;
}

}  // namespace

std::unique_ptr<CVerifiedImage> CVerifiedImage::Open(const std::u16string& path, bool refuseLink) {
  auto held = std::make_shared<HeldImage>();
  held->file = win32::CHeldFile::Open(
      path, refuseLink ? win32::LinkRule::REFUSE_LINK : win32::LinkRule::FOLLOW);
  if (!held->file.IsOpen()) return Fail(path, held->file.Error(), held->file.Reason());
  if (held->file.Size() > MAX_IMAGE_SIZE) return Fail(path, ERROR_NOT_ENOUGH_MEMORY, "too large");
  const std::u16string location = held->file.FinalPath();
  if (location.empty() || !HoldFolders(location, held->folders)) {
    const DWORD code = ::GetLastError();
    return Fail(path, code, "cannot hold it where it lies: " + win32::SystemErrorText(code));
  }
  // A folder renamed before it was held would leave the holds on other folders.
  if (held->file.FinalPath() != location) {
    return Fail(path, ERROR_ACCESS_DENIED, "its folder was moved while it was opened");
  }
  std::unique_ptr<CVerifiedImage> image(new CVerifiedImage);
  image->path = path;
  image->location = location;
  image->copyPath = location;
  image->held = std::move(held);
  ::SetLastError(ERROR_SUCCESS);
  return image;
}

CVerifiedImage::~CVerifiedImage() = default;

std::string GetLastImageError() { return lastImageError; }

}  // namespace platform
