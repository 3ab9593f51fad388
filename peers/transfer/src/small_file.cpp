/*
 * Reads and replaces small files whole, and parses the line-based records kept in such text: a
 * magic line, then key=value lines, then a line "end". ParseRecord cuts the lines and hands each
 * pair to the caller's function; ParseRecordNumber and FitsRecord check single values for it.
 */
#include "transfer/small_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "transfer/file_calls.h"

namespace transfer {

namespace {

// A write may take only part of the text, so the loop goes on from there; a count of zero or less
// is a failure.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::int64_t n = files::Write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Appends without clearing text, so the limit also counts what was already in it; after false,
// text may hold part of the file.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text) {
  const int fd = files::OpenForReading(path);
  if (fd < 0) return false;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const std::int64_t n = files::Read(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      ok = false;
      break;
    }
  }
  files::Close(fd);
  return ok;
}

bool ReplaceSmallFile(const std::string& path, const std::string& text, bool durable) {
  const std::string temporary = path + ".tmp";
  const int fd = files::CreateReplacement(temporary);
  if (fd < 0) return false;
  // The temporary file takes the name only once it is written, synced if asked, and closed, so a
  // failure up to there leaves path untouched.
  const bool written = WriteAll(fd, text) && (!durable || files::Sync(fd));
  const bool closed = files::Close(fd);
  if (!written || !closed || !files::Replace(temporary, path)) {
    files::Remove(temporary);
    return false;
  }
  return true;
}

bool ParseRecord(std::string_view text, std::string_view magic,
                 const std::function<bool(std::string_view key, std::string_view value)>& take) {
  bool sawMagic = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // a cut record has no final line break
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!sawMagic) {
      if (line != magic) return false;
      sawMagic = true;
      continue;
    }
    if (line == "end") return true;
    // The first '=' splits: "a=b=c" gives key "a" and value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (!take(line.substr(0, equals), line.substr(equals + 1))) return false;
  }
  return false;
}

bool ParseRecordNumber(std::string_view text, std::int64_t& value) {
  // The whole text must be the number: "12x" stops at the x and is refused, as is "-1".
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         value >= 0;
}

bool FitsRecord(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace transfer
