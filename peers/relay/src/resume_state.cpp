/*
 * Keeps, checks and discards the record that lets an interrupted download go on. Reading narrows
 * in steps: the descriptor and the committed ranges are parsed, Claimed accepts them only if they
 * agree with each other and with the address, and CommittedIn cuts them down to what the data file
 * really holds; ResumeOffset and ResumeSegments build on that. Writing starts with
 * WriteDescriptor, because the other writers refuse to work until its file exists. Failures come
 * back as false or nothing, and a reader that gets nothing starts from byte 0.
 */
#include "resume_state.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <sstream>
#include <system_error>

#include "path_text.h"
#include "transfer/file_calls.h"
#include "transfer/ranges_on_disk.h"
#include "transfer/small_file.h"

namespace {

constexpr char DESCRIPTOR_MAGIC[] = "NuvoRelay 1";
// Side files are tiny; anything larger is not ours.
constexpr std::uintmax_t MAX_SIDE_FILE = 64 * 1024;

// Through the transfer core's checked open, which never blocks on what stands at the name.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::string text;
  if (!transfer::ReadSmallFile(PathText(path), MAX_SIDE_FILE, text)) return std::nullopt;
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A return
  // of 0 counts as failure, since retrying it could loop forever.
  for (std::size_t done = 0; done < text.size();) {
    const std::int64_t n = transfer::files::Write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Written beside the file and renamed over it, so that a reader sees the old or the new text.
bool WriteSmallFile(const std::filesystem::path& path, const std::string& text) {
  const std::string target = PathText(path);
  const std::string temporary = target + ".new";
  const int fd = transfer::files::CreateReplacement(temporary);
  if (fd < 0) return false;
  // The condition below calls Close first, so the descriptor is released even when writing failed,
  // and an error reported only on closing still prevents the rename.
  const bool written = WriteAll(fd, text);
  // A full disk or a failed rename leaves the old text and nothing beside it.
  if (!transfer::files::Close(fd) || !written || !transfer::files::Replace(temporary, target)) {
    transfer::files::Remove(temporary);
    return false;
  }
  return true;
}

std::optional<std::int64_t> ParseCount(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12a", an empty line and a negative count all give
  // nothing.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// "first-end", end exclusive.
std::optional<transfer::ByteRange> ParseRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = ParseCount(text.substr(0, dash));
  const auto end = ParseCount(text.substr(dash + 1));
  // An empty or reversed range is refused: "5-5" and "9-5" both fail, "5-9" covers bytes 5 to 8.
  if (!first || !end || *first >= *end) return std::nullopt;
  return transfer::ByteRange{*first, *end};
}

// The unbroken run from 0 (as a range, empty when 0) and then the ranges beyond it.
std::optional<std::vector<transfer::ByteRange>> ParseCommitted(std::string_view text) {
  std::vector<transfer::ByteRange> ranges;
  while (!text.empty()) {
    const std::size_t lineEnd = text.find('\n');
    const std::string_view line = text.substr(0, lineEnd);
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    // The first line is a bare count, the others are ranges: "1000\n2000-3000\n" gives {0,1000}
    // and {2000,3000}. One bad line voids the whole record, as does a range that starts inside the
    // run, such as "900-1200" here.
    if (ranges.empty()) {
      const auto run = ParseCount(line);
      if (!run) return std::nullopt;
      ranges.push_back({0, *run});
      continue;
    }
    const auto range = ParseRange(line);
    if (!range || range->first < ranges.front().end) return std::nullopt;
    ranges.push_back(*range);
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

std::optional<ResumeState> ParseDescriptor(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != DESCRIPTOR_MAGIC) return std::nullopt;
  ResumeState state;
  bool haveAddress = false;
  while (std::getline(lines, line)) {
    // Split at the first '=' only, so an address with a query such as "?id=5" keeps its own equals
    // signs.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "address") {
      state.address = value;
      haveAddress = true;
    } else if (key == "validator") {
      state.validator = value;
    } else if (key == "total") {
      // A bad total voids the descriptor, while a missing one leaves 0, which the readers treat as
      // unknown. Keys not listed here are skipped.
      const auto total = ParseCount(value);
      if (!total) return std::nullopt;
      state.totalSize = *total;
    }
  }
  if (!haveAddress) return std::nullopt;
  return state;
}

// A file open for reading, closed with the object.
class CReadingFile {
 public:
  explicit CReadingFile(const std::filesystem::path& path)
      : fd(transfer::files::OpenForReading(PathText(path))) {}
  ~CReadingFile() {
    if (fd >= 0) transfer::files::Close(fd);
  }
  // Not copyable: two objects holding one descriptor would close it twice.
  CReadingFile(const CReadingFile&) = delete;
  CReadingFile& operator=(const CReadingFile&) = delete;
  int Fd() const { return fd; }

 private:
  const int fd;
};

// Values are single lines: a line break would turn into a key of its own.
bool IsSingleLine(const std::string& value) {
  return value.find('\n') == std::string::npos && value.find('\r') == std::string::npos;
}

}  // namespace

transfer::RemoteFile RemoteFileOf(const ResumeState& state) {
  transfer::RemoteFile remote;
  remote.size = state.totalSize;
  // A prefix test: rfind from position 0 can match only at the start. An empty validator lands in
  // lastModified, still empty.
  if (state.validator.rfind('"', 0) == 0) {
    remote.etag = state.validator;
  } else {
    remote.lastModified = state.validator;
  }
  return remote;
}

// Side reads the member target, not the moved-from parameter, so target must stay declared before
// working in the class.
CResumeFiles::CResumeFiles(std::filesystem::path target)
    : target(std::move(target)), working(Side(".part")) {}

std::filesystem::path CResumeFiles::Side(const char* suffix) const {
  std::filesystem::path side = target;
  // Appends to the whole name and keeps its extension: "a.zip" becomes "a.zip.part".
  side += suffix;
  return side;
}

std::optional<std::vector<transfer::ByteRange>> CResumeFiles::Claimed(const std::string& address,
                                                                  ResumeState& state) const {
  const auto descriptorText = ReadSmallFile(Side(".P2P"));
  const auto committedText = ReadSmallFile(Side(".mem"));
  if (!descriptorText || !committedText) return std::nullopt;
  const auto descriptor = ParseDescriptor(*descriptorText);
  const auto committed = ParseCommitted(*committedText);
  if (!descriptor || !committed || descriptor->address != address) return std::nullopt;
  // With a known total, a range ending beyond it shows that the two files do not belong together.
  // A total of 0 is unknown and sets no bound.
  for (const transfer::ByteRange& range : *committed) {
    if (descriptor->totalSize > 0 && range.end > descriptor->totalSize) return std::nullopt;
  }
  // Assigned only after every check, so a refused record leaves the caller's state as it was.
  state = *descriptor;
  return committed;
}

std::optional<std::vector<transfer::ByteRange>> CResumeFiles::CommittedIn(
    const std::filesystem::path& data, const std::string& address, ResumeState& state) const {
  ResumeState claimedState;
  const auto claimed = Claimed(address, claimedState);
  if (!claimed) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(data, error)) return std::nullopt;
  // What the record claims that the file does not hold (past its end, or in a hole) is fetched
  // again; the rest is kept.
  const CReadingFile file(data);
  std::vector<transfer::ByteRange> onDisk;
  if (file.Fd() < 0 || !transfer::RangesOnDisk(file.Fd(), *claimed, onDisk)) return std::nullopt;
  // Callers read front().end as the unbroken run, so there has to be an entry starting at 0. If
  // the data holds only {2000,3000}, the list becomes {0,0}, {2000,3000} and the run is 0.
  if (onDisk.empty() || onDisk.front().first != 0) onDisk.insert(onDisk.begin(), {0, 0});
  state = claimedState;
  return onDisk;
}

std::int64_t CResumeFiles::ResumeOffset(const std::string& address, ResumeState& state) const {
  const auto committed = CommittedIn(working, address, state);
  // The list is never empty here, since CommittedIn puts in a range from 0 when it has none.
  return committed ? committed->front().end : 0;
}

std::optional<SegmentResume> CResumeFiles::ResumeSegments(const std::string& address) const {
  SegmentResume resume;
  auto committed = CommittedIn(working, address, resume.state);
  // The first entry is the run itself, so fewer than two means nothing lies beyond it and
  // ResumeOffset is enough. Without a total and a validator, separate ranges could not be tied to
  // the same remote file.
  if (!committed || committed->size() < 2 || resume.state.totalSize <= 0 ||
      resume.state.validator.empty()) {
    return std::nullopt;
  }
  resume.done = transfer::NormalizeRanges(std::move(*committed), resume.state.totalSize);
  return resume;
}

void CResumeFiles::AdoptPartialTarget(const std::string& address) const {
  std::error_code error;
  // symlink_status looks at the name itself, so even a link that points nowhere counts as existing
  // and is not replaced by the rename below.
  if (std::filesystem::exists(std::filesystem::symlink_status(working, error))) return;
  // Only a target that holds every byte the side files claim: anything else may be a file of
  // its own under that name.
  ResumeState ignored;
  const auto claimed = Claimed(address, ignored);
  const auto held = CommittedIn(target, address, ignored);
  if (!claimed || !held) return;
  constexpr std::int64_t ANY_SIZE = std::numeric_limits<std::int64_t>::max();
  // Held ranges are the claimed ones cut to the disk, so equal sums mean nothing is missing.
  // Claims of {0,1000} and {2000,3000} on a target of 2500 bytes give 1500 against 2000, and the
  // target keeps its name.
  if (transfer::CoveredBytes(*held) !=
      transfer::CoveredBytes(transfer::NormalizeRanges(*claimed, ANY_SIZE))) {
    return;
  }
  std::filesystem::rename(target, working, error);
}

bool CResumeFiles::WriteDescriptor(const ResumeState& state) const {
  // Refused before anything is written, so an earlier descriptor survives.
  if (!IsSingleLine(state.address) || !IsSingleLine(state.validator)) return false;
  std::ostringstream text;
  text << DESCRIPTOR_MAGIC << "\naddress=" << state.address << "\nvalidator=" << state.validator
       << "\ntotal=" << state.totalSize << "\n";
  return WriteSmallFile(Side(".P2P"), text.str());
}

bool CResumeFiles::HasDescriptor() const {
  std::error_code error;
  return std::filesystem::is_regular_file(Side(".P2P"), error);
}

bool CResumeFiles::WriteCommitted(std::int64_t bytes) const {
  // The file is looked up on each write, not remembered, so a descriptor deleted during a download
  // stops further records at once.
  if (!HasDescriptor()) return false;
  return WriteSmallFile(Side(".mem"), std::to_string(bytes) + "\n");
}

bool CResumeFiles::WriteRanges(const std::vector<transfer::ByteRange>& normalized) const {
  if (!HasDescriptor()) return false;
  std::size_t next = 0;
  std::int64_t run = 0;
  // The first line must always be the run, even when it is 0: {0,1000}, {2000,3000} is written as
  // "1000" and "2000-3000", while {500,900} alone becomes "0" and "500-900". ParseCommitted relies
  // on this, and on the ranges coming in normalized.
  if (!normalized.empty() && normalized.front().first == 0) {
    run = normalized.front().end;
    next = 1;
  }
  std::string text = std::to_string(run) + "\n";
  for (; next < normalized.size(); ++next) {
    text += std::to_string(normalized[next].first) + "-" + std::to_string(normalized[next].end) + "\n";
  }
  return WriteSmallFile(Side(".mem"), text);
}

// This replaces any ranges in the same file. Bencoded data does not begin with a line holding just
// a count, so ParseCommitted refuses it and an HTTP resume starts from 0.
bool CResumeFiles::WriteSwarmResume(const std::string& data) const {
  if (!HasDescriptor()) return false;
  return WriteSmallFile(Side(".mem"), data);
}

std::optional<std::string> CResumeFiles::ReadSwarmResume(std::size_t limit) const {
  std::string text;
  if (!transfer::ReadSmallFile(PathText(Side(".mem")), limit, text)) return std::nullopt;
  return text;
}

// A file that is already gone is no error.
void CResumeFiles::RemoveCommitted() const {
  std::error_code error;
  std::filesystem::remove(Side(".mem"), error);
}

void CResumeFiles::AppendRecord(const std::string& line) const {
  if (!HasDescriptor()) return;
  std::error_code error;
  // file_size returns the largest possible value on failure, for instance when there is no record
  // yet, so the error has to be tested after the call. A record past the limit is dropped whole
  // and begun again.
  if (std::filesystem::file_size(Side(".trt"), error) > MAX_SIDE_FILE && !error) {
    std::filesystem::remove(Side(".trt"), error);
  }
  const int fd = transfer::files::OpenForWrites(PathText(Side(".trt")));
  if (fd < 0) return;
  const std::string text = line + "\n";
  // The line goes in at the current size, which appends it. The result is ignored: a lost record
  // line must not disturb the transfer.
  const std::int64_t end = transfer::files::Size(fd);
  if (end >= 0) transfer::files::WriteAt(fd, text.data(), text.size(), end);
  transfer::files::Close(fd);
}

std::vector<std::string> CResumeFiles::Names() const {
  return {PathText(working), PathText(Side(".P2P")), PathText(Side(".mem")), PathText(Side(".trt"))};
}

void CResumeFiles::RemoveAll() const {
  std::error_code error;
  // The descriptor goes first, so from then on the writers that check for it create nothing anew.
  // The working file is not touched.
  for (const char* suffix : {".P2P", ".mem", ".trt"}) std::filesystem::remove(Side(suffix), error);
}
