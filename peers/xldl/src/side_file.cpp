#include "side_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace xldl {

namespace {

constexpr std::size_t MAX_SIDE_FILE = 16 * 1024;
constexpr char MAGIC[] = "xldl-side-file 1";

bool HasLineBreak(const std::string& value) {
  return value.find_first_of("\r\n") != std::string::npos;
}

bool ReadAll(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > MAX_SIDE_FILE) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadSideFile(const std::string& path, RemoteIdentity& identity) {
  std::string text;
  if (!ReadAll(path, text)) return false;
  RemoteIdentity read;
  bool sawMagic = false;
  bool sawSize = false;
  bool sawEnd = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a cut file has no final line break
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!sawMagic) {
      if (line != MAGIC) return false;
      sawMagic = true;
      continue;
    }
    if (line == "end") {
      sawEnd = true;
      break;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "link") {
      read.link = value;
    } else if (key == "size") {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), read.size);
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || read.size < 0) {
        return false;
      }
      sawSize = true;
    } else if (key == "etag") {
      read.etag = value;
    } else if (key == "last-modified") {
      read.lastModified = value;
    }
  }
  if (!sawMagic || !sawSize || !sawEnd) return false;
  identity = read;
  return true;
}

bool WriteSideFile(const std::string& path, const RemoteIdentity& identity) {
  if (HasLineBreak(identity.link) || HasLineBreak(identity.etag) ||
      HasLineBreak(identity.lastModified)) {
    return false;
  }
  std::string text = std::string(MAGIC) + "\n";
  text += "link=" + identity.link + "\n";
  text += "size=" + std::to_string(identity.size) + "\n";
  text += "etag=" + identity.etag + "\n";
  text += "last-modified=" + identity.lastModified + "\n";
  text += "end\n";
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveSideFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace xldl
