// A file opened for reading the way every checked read and load of this backend needs it: by a
// full path, regular files only (a folder, pipe or device is refused before anything is read),
// and shared for reading only, so that nobody can write, rename, replace or delete it while the
// handle is held. With REFUSE_LINK a name that is a reparse point (symbolic link, junction) is
// refused instead of followed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pe_headers.h"
#include "platform/types.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

enum class LinkRule { FOLLOW, REFUSE_LINK };

class CHeldFile {
 public:
  CHeldFile() = default;
  ~CHeldFile();
  CHeldFile(CHeldFile&& other) noexcept;
  CHeldFile& operator=(CHeldFile&& other) noexcept;
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  // Opens path; on failure IsOpen() is false and Error()/Reason() say why.
  static CHeldFile Open(const std::u16string& path, LinkRule links = LinkRule::FOLLOW);

  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle; }
  std::uint64_t Size() const { return size; }
  DWORD Error() const { return error; }
  const std::string& Reason() const { return reason; }

  // The full path of the opened file, links resolved, without the "\\?\" prefix; empty when the
  // system cannot tell.
  std::u16string FinalPath() const;

  // All length bytes at offset, or false (past the size taken at open, or the read failed).
  bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const;

 private:
  void Close();

  HANDLE handle = INVALID_HANDLE_VALUE;
  std::uint64_t size = 0;
  DWORD error = 0;
  std::string reason;
};

// The PE header reader's view of a held file.
class CHeldFileBytes : public IImageBytes {
 public:
  explicit CHeldFileBytes(const CHeldFile& file) : file(file) {}
  std::uint64_t Size() const override { return file.Size(); }
  bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const override {
    return file.ReadAt(offset, out, length);
  }

 private:
  const CHeldFile& file;
};

// A full path: a drive letter with a separator ("C:\") or a UNC or device path ("\\server\").
bool IsFullPath(const std::u16string& path);

// The system's text for an error code, in UTF-8, without the trailing line break.
std::string SystemErrorText(DWORD code);

inline const wchar_t* WidePath(const std::u16string& path) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return reinterpret_cast<const wchar_t*>(path.c_str());
}

}  // namespace platform::win32
