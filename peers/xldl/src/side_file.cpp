#include "side_file.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "transfer/small_file.h"

namespace xldl {

namespace {

constexpr std::size_t MAX_SIDE_FILE = 16 * 1024;
constexpr char MAGIC[] = "xldl-side-file 1";

bool HasLineBreak(const std::string& value) {
  return value.find_first_of("\r\n") != std::string::npos;
}


}  // namespace

bool ReadSideFile(const std::string& path, RemoteIdentity& identity) {
  std::string text;
  if (!transfer::ReadSmallFile(path, MAX_SIDE_FILE, text)) return false;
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
  return transfer::ReplaceSmallFile(path, text, true);
}

void RemoveSideFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace xldl
