#include "transfer/range_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace transfer {

namespace {

constexpr std::size_t MAX_JOURNAL = 1024 * 1024;
constexpr char MAGIC[] = "nuvo-ranges 1";

bool ParseNumber(std::string_view text, std::int64_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         value >= 0;
}

bool ReadAll(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > MAX_JOURNAL) {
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

// "first-end", end exclusive.
bool ParseRange(std::string_view text, ByteRange& range) {
  const std::size_t dash = text.find('-');
  return dash != std::string_view::npos && ParseNumber(text.substr(0, dash), range.first) &&
         ParseNumber(text.substr(dash + 1), range.end) && range.first < range.end;
}

bool HasLineBreak(const std::string& value) {
  return value.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool ReadRangeJournal(const std::string& path, RangeJournal& journal) {
  std::string text;
  if (!ReadAll(path, text)) return false;
  RangeJournal read;
  bool sawMagic = false;
  bool sawSize = false;
  bool sawEnd = false;
  std::size_t start = 0;
  while (start < text.size() && !sawEnd) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a cut record has no final line break
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (!sawMagic) {
      if (line != MAGIC) return false;
      sawMagic = true;
      continue;
    }
    if (line == "end") {
      sawEnd = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "link") {
      read.link = std::string(value);
    } else if (key == "size") {
      if (!ParseNumber(value, read.remote.size)) return false;
      sawSize = true;
    } else if (key == "etag") {
      read.remote.etag = std::string(value);
    } else if (key == "last-modified") {
      read.remote.lastModified = std::string(value);
    } else if (key == "range") {
      ByteRange range;
      if (!ParseRange(value, range)) return false;
      read.done.push_back(range);
    }
  }
  if (!sawSize || !sawEnd) return false;
  for (const ByteRange& range : read.done) {
    if (range.end > read.remote.size) return false;
  }
  read.done = NormalizeRanges(std::move(read.done), read.remote.size);
  journal = std::move(read);
  return true;
}

bool WriteRangeJournal(const std::string& path, const RangeJournal& journal, bool durable) {
  if (HasLineBreak(journal.link) || HasLineBreak(journal.remote.etag) ||
      HasLineBreak(journal.remote.lastModified)) {
    return false;
  }
  std::string text = std::string(MAGIC) + "\n";
  text += "link=" + journal.link + "\n";
  text += "size=" + std::to_string(journal.remote.size) + "\n";
  text += "etag=" + journal.remote.etag + "\n";
  text += "last-modified=" + journal.remote.lastModified + "\n";
  for (const ByteRange& range : journal.done) {
    text += "range=" + std::to_string(range.first) + "-" + std::to_string(range.end) + "\n";
  }
  text += "end\n";
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text) && (!durable || ::fsync(fd) == 0);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace transfer
