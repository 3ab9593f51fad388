// A file that is checked and then loaded, read from disk once. Open copies the file into a
// sealed in-memory file; the checks read that copy through CopyPath() and the library loader
// loads the same copy (LoadLibraryFromImage), so replacing the file on disk between the check
// and the load changes nothing that runs. On Windows the file itself is held open, shared for
// reading only, for the object's life, and so are its folders against renaming: nobody can
// write, rename, replace or delete it, CopyPath() names that held file and the loader loads it
// by that name. Any thread; one object is not
// shared between threads while it is being opened.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

class NUVO_PLATFORM_API CVerifiedImage {
 public:
  // Reads the regular file at path (a full path) into a sealed copy. With refuseLink, a path
  // whose last component is a symbolic link (on Windows any reparse point) is refused. nullptr on failure, with the reason in
  // GetLastError() and the text of GetLastImageError().
  static std::unique_ptr<CVerifiedImage> Open(const std::u16string& path, bool refuseLink);

  ~CVerifiedImage();
  CVerifiedImage(const CVerifiedImage&) = delete;
  CVerifiedImage& operator=(const CVerifiedImage&) = delete;

  // The path as given to Open.
  const std::u16string& Path() const { return path; }
  // Where the opened file lay when it was opened, links and ".." resolved.
  const std::u16string& Location() const { return location; }
  // A path that names the sealed copy for as long as this object lives; open it for reading.
  const std::u16string& CopyPath() const { return copyPath; }

  int Descriptor() const { return copy; }  // for the library loader

 private:
  CVerifiedImage() = default;

  std::u16string path;
  std::u16string location;
  std::u16string copyPath;
  int copy = -1;
  std::shared_ptr<void> held;  // Windows: the file's and its folders' handles
};

// Text of the calling thread's last failed Open.
NUVO_PLATFORM_API std::string GetLastImageError();

}  // namespace platform
