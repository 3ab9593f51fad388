// A file that replaces another atomically: written under a temporary name in the target's folder
// and renamed over the target on Commit. Until then the target is untouched; a replacement that
// is not committed is removed. Shared by the POSIX backend files.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/posix/file_descriptor_posix.h"

namespace platform::posix {

class CReplacementFile {
 public:
  // The new file gets mode 0666 less the umask unless SetMode says otherwise.
  explicit CReplacementFile(std::string target);
  ~CReplacementFile();
  CReplacementFile(const CReplacementFile&) = delete;
  CReplacementFile& operator=(const CReplacementFile&) = delete;

  // Creates the temporary file. FALSE with the last error set (the target's folder is missing:
  // ERROR_PATH_NOT_FOUND).
  bool Open();
  int Descriptor() const { return file.Get(); }
  bool Write(std::string_view data);
  bool SetMode(mode_t mode);
  // Flushes the data to disk and renames it over the target.
  bool Commit();

 private:
  std::string target;
  std::string temporary;
  CFileDescriptor file;
  bool committed = false;
};

}  // namespace platform::posix
