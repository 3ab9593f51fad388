#include "transfer/range_journal.h"

#include <charconv>

#include "transfer/small_file.h"

namespace transfer {

namespace {

constexpr std::size_t MAX_JOURNAL = 1024 * 1024;
constexpr char MAGIC[] = "nuvo-ranges 1";

bool ParseNumber(std::string_view text, std::int64_t& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         value >= 0;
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
  if (!transfer::ReadSmallFile(path, MAX_JOURNAL, text)) return false;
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
  return transfer::ReplaceSmallFile(path, text, durable);
}

}  // namespace transfer
