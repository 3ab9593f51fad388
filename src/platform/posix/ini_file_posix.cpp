// Private-profile files. The file is read whole, edited by the rules of platform/ini_text.h and
// written back through a replacement file, so lines other than the one written keep their bytes.
#include "platform/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/ini_text.h"
#include "platform/last_error.h"
#include "platform/posix/file_descriptor_posix.h"
#include "platform/posix/native_path_posix.h"
#include "platform/posix/replacement_file_posix.h"

namespace platform {
namespace {

enum class ReadResult { OK, MISSING, FAILED };

// Appends the whole file to content. Only ENOENT yields MISSING, which lets a writer start from an
// empty profile; a folder, a device or a read error yields FAILED. After FAILED, content may hold
// part of the file, so callers must not use it.
ReadResult ReadFileText(const std::string& path, std::string& content) {
  posix::CFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) {
    // Copied at once because the call that follows may change errno before it is compared.
    const int error = errno;
    SetLastErrorFromErrno(error);
    return error == ENOENT ? ReadResult::MISSING : ReadResult::FAILED;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return ReadResult::FAILED;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return ReadResult::FAILED;
    }
    if (got == 0) return ReadResult::OK;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// Writes go through a symbolic link to the file it names, as they would on Windows.
std::string ResolveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Given a null buffer, realpath allocates the result, which has to be freed here once it is
    // copied.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
}

}  // namespace

// Returns TRUE only once the replacement is committed; each failure before that returns FALSE. A
// missing file counts as an empty profile, so the first write creates it.
BOOL WritePrivateProfileString(const std::u16string& section, const std::u16string& key,
                               const std::u16string& value, const std::u16string& filePath) {
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return FALSE;
  if (!ini::IsWritable(section, key, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Resolved first so that the read, the mode check and the replacement all act on the same path.
  path = ResolveTarget(path);

  std::string content;
  const ReadResult read = ReadFileText(path, content);
  if (read == ReadResult::FAILED) return FALSE;
  struct stat info {};
  const bool exists = read == ReadResult::OK && ::stat(path.c_str(), &info) == 0;
  // Read-only is the owner-write bit; a read-only file is not rewritten.
  if (exists && (info.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }

  ini::IniText text = ini::ParseIni(std::move(content));
  ini::SetValue(text, section, key, WideToUtf8(value));

  posix::CReplacementFile replacement(path);
  if (!replacement.Open()) return FALSE;
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644. A new file has no earlier mode to carry over.
  if (exists && !replacement.SetMode(info.st_mode & 07777)) return FALSE;
  if (!replacement.Write(ini::Serialize(text)) || !replacement.Commit()) return FALSE;
  // For a missing file, ReadFileText has left ERROR_FILE_NOT_FOUND behind, so success must be
  // recorded explicitly.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A path that cannot be converted, an unreadable file and an absent key all give the same
// fallback, so the result alone does not tell them apart.
std::u16string GetPrivateProfileString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& defaultValue,
                                       const std::u16string& filePath) {
  const std::u16string fallback = ini::WithoutTrailingBlanks(defaultValue);
  std::string path;
  if (!posix::ToNativePath(filePath, path)) return fallback;
  std::string content;
  if (ReadFileText(path, content) != ReadResult::OK) return fallback;
  const auto value = ini::FindValue(ini::ParseIni(std::move(content)), section, key);
  return value ? *value : fallback;
}

}  // namespace platform
