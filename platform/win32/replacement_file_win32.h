// A file that replaces another atomically: written under a temporary name in the target's folder
// and moved over the target on Commit (MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). Until then the target is untouched; a replacement that is not
// committed is removed. Shared by the Win32 backend files.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/file_handle_win32.h"

namespace platform::win32 {

class CReplacementFile {
 public:
  explicit CReplacementFile(std::wstring target);
  ~CReplacementFile();
  CReplacementFile(const CReplacementFile&) = delete;
  CReplacementFile& operator=(const CReplacementFile&) = delete;

  // Creates the temporary file. FALSE with the last error set (the target's folder is missing:
  // ERROR_PATH_NOT_FOUND).
  bool Open();
  HANDLE Handle() const { return file.Get(); }
  bool Write(std::string_view data);
  // Attributes the replacement takes on when committed (read-only, hidden, system, archive).
  void KeepAttributes(DWORD attributes) { keptAttributes = attributes; }
  // Flushes the data to disk and moves it over the target.
  bool Commit(bool flush = true);

 private:
  std::wstring target;
  std::wstring temporary;
  CFileHandle file;
  DWORD keptAttributes = 0;
  bool committed = false;
};

}  // namespace platform::win32
