/*
 * Saves and restores how far a download has come: its link, the remote file's size and validators,
 * and the ranges already stored. Writing builds a text record and replaces the file with it.
 * Reading parses the record, checks the ranges against the size and hands out the journal once
 * everything has passed.
 */
#include "transfer/range_journal.h"

#include "transfer/small_file.h"

namespace transfer {

namespace {

constexpr std::size_t MAX_JOURNAL = 1024 * 1024;
constexpr char MAGIC[] = "nuvo-ranges 1";

// "first-end", end exclusive.
bool ParseRange(std::string_view text, ByteRange& range) {
  const std::size_t dash = text.find('-');
  return dash != std::string_view::npos && ParseRecordNumber(text.substr(0, dash), range.first) &&
         ParseRecordNumber(text.substr(dash + 1), range.end) && range.first < range.end;
}

}  // namespace

bool ReadRangeJournal(const std::string& path, RangeJournal& journal) {
  std::string text;
  if (!ReadSmallFile(path, MAX_JOURNAL, text)) return false;
  // Filled apart from the caller's journal, which stays untouched when the record is refused.
  RangeJournal read;
  bool sawSize = false;
  const bool parsed = ParseRecord(text, MAGIC, [&](std::string_view key, std::string_view value) {
    if (key == "link") {
      read.link = std::string(value);
    } else if (key == "size") {
      sawSize = true;
      return ParseRecordNumber(value, read.remote.size);
    } else if (key == "etag") {
      read.remote.etag = std::string(value);
    } else if (key == "last-modified") {
      read.remote.lastModified = std::string(value);
    } else if (key == "range") {
      ByteRange range;
      if (!ParseRange(value, range)) return false;
      read.done.push_back(range);
    }
    // An unknown key is passed over, not refused.
    return true;
  });
  if (!parsed || !sawSize) return false;
  // Checked after parsing, as the size may follow the ranges, and before NormalizeRanges, which
  // would silently clip a range that is too long.
  for (const ByteRange& range : read.done) {
    if (range.end > read.remote.size) return false;
  }
  read.done = NormalizeRanges(std::move(read.done), read.remote.size);
  journal = std::move(read);
  return true;
}

bool WriteRangeJournal(const std::string& path, const RangeJournal& journal, bool durable) {
  // A line break inside a value would start a line of its own, which could read as another key.
  if (!FitsRecord(journal.link) || !FitsRecord(journal.remote.etag) ||
      !FitsRecord(journal.remote.lastModified)) {
    return false;
  }
  std::string text = std::string(MAGIC) + "\n";
  text += "link=" + journal.link + "\n";
  text += "size=" + std::to_string(journal.remote.size) + "\n";
  text += "etag=" + journal.remote.etag + "\n";
  text += "last-modified=" + journal.remote.lastModified + "\n";
  // Written as given: an empty range, or one past the size, would make the reader refuse the whole
  // journal.
  for (const ByteRange& range : journal.done) {
    text += "range=" + std::to_string(range.first) + "-" + std::to_string(range.end) + "\n";
  }
  text += "end\n";
  return ReplaceSmallFile(path, text, durable);
}

}  // namespace transfer
