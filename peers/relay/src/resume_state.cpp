/*
 * Keeps a download resumable through small text files next to the target. WriteDescriptor has to
 * come first, because WriteCommitted and AppendRecord check for the descriptor before they write.
 * On a later start ResumeOffset reads descriptor and count back through CommittedIn, which
 * compares them with the address and the length of the data file and gives up at the first
 * disagreement. AdoptPartialTarget applies the same check to the target, so it must run before
 * ResumeOffset to influence its answer.
 */
#include "resume_state.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

constexpr char DESCRIPTOR_MAGIC[] = "NuvoRelay 1";
// Side files are tiny; anything larger is not ours.
constexpr std::uintmax_t MAX_SIDE_FILE = 64 * 1024;

// An empty file comes back as an empty string, not as nullopt; both parsers reject it.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > MAX_SIDE_FILE || !std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside the file and renamed over it, so that a reader sees the old or the new text.
bool WriteSmallFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".new";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out << text;
      // Buffered text may reach the file only on close, so fail() is read after it; tested
      // earlier, a truncated file could be renamed over the good one.
      out.close();
      written = !out.fail();
    }
  }
  std::error_code error;
  // A full disk or a failed rename leaves the old text and nothing beside it.
  if (written) std::filesystem::rename(temporary, path, error);
  if (!written || error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

// The whole text must be one number: "4096\n" gives 4096, while "12x", "-1", an empty text or a
// value beyond 64 bits gives nullopt.
std::optional<std::int64_t> ParseCount(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<ResumeState> ParseDescriptor(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != DESCRIPTOR_MAGIC) return std::nullopt;
  ResumeState state;
  bool haveAddress = false;
  while (std::getline(lines, line)) {
    // The first equals sign ends the key, so an address with "?id=7" in it stays whole.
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
      const auto total = ParseCount(value);
      if (!total) return std::nullopt;
      state.totalSize = *total;
    }
  }
  if (!haveAddress) return std::nullopt;
  return state;
}

// Values are single lines: a line break would turn into a key of its own.
bool IsSingleLine(const std::string& value) {
  return value.find('\n') == std::string::npos && value.find('\r') == std::string::npos;
}

}  // namespace

// Side reads target, so target must stay declared before working in the class.
CResumeFiles::CResumeFiles(std::filesystem::path target)
    : target(std::move(target)), working(Side(".part")) {}

std::filesystem::path CResumeFiles::Side(const char* suffix) const {
  std::filesystem::path side = target;
  side += suffix;
  return side;
}

std::optional<std::int64_t> CResumeFiles::CommittedIn(const std::filesystem::path& data,
                                                      const std::string& address,
                                                      ResumeState& state) const {
  const auto descriptorText = ReadSmallFile(Side(".P2P"));
  const auto committedText = ReadSmallFile(Side(".mem"));
  if (!descriptorText || !committedText) return std::nullopt;
  const auto descriptor = ParseDescriptor(*descriptorText);
  const auto committed = ParseCount(*committedText);
  if (!descriptor || !committed || descriptor->address != address) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_regular_file(data, error)) return std::nullopt;
  const auto onDisk = std::filesystem::file_size(data, error);
  // The file may be longer than the count, as bytes can be written after the last one recorded:
  // with 4096 committed, 5000 on disk pass and 4000 do not.
  if (error || static_cast<std::uintmax_t>(*committed) > onDisk) return std::nullopt;
  if (descriptor->totalSize > 0 && *committed > descriptor->totalSize) return std::nullopt;
  // Assigned only after every check, so the caller's state is untouched when the answer is
  // nullopt.
  state = *descriptor;
  return committed;
}

std::int64_t CResumeFiles::ResumeOffset(const std::string& address, ResumeState& state) const {
  return CommittedIn(working, address, state).value_or(0);
}

void CResumeFiles::AdoptPartialTarget(const std::string& address) const {
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link counts as a working file and is
  // not replaced by the rename.
  if (std::filesystem::exists(std::filesystem::symlink_status(working, error))) return;
  ResumeState ignored;
  if (!CommittedIn(target, address, ignored)) return;
  std::filesystem::rename(target, working, error);
}

bool CResumeFiles::WriteDescriptor(const ResumeState& state) const {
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
  if (!HasDescriptor()) return false;
  return WriteSmallFile(Side(".mem"), std::to_string(bytes) + "\n");
}

void CResumeFiles::AppendRecord(const std::string& line) const {
  if (!HasDescriptor()) return;
  std::error_code error;
  // For a missing file file_size returns the largest uintmax_t, which passes the comparison;
  // !error, read after the call has set it, keeps that from counting as oversized.
  if (std::filesystem::file_size(Side(".trt"), error) > MAX_SIDE_FILE && !error) {
    std::filesystem::remove(Side(".trt"), error);
  }
  std::ofstream out(Side(".trt"), std::ios::binary | std::ios::app);
  out << line << "\n";
}

void CResumeFiles::RemoveAll() const {
  std::error_code error;
  // The descriptor goes first: should a later removal fail, a leftover count alone is not resumed
  // from.
  for (const char* suffix : {".P2P", ".mem", ".trt"}) std::filesystem::remove(Side(suffix), error);
}
