// libFuzzer target: what a resume keeps of a working file, read from the record beside it, for
// both engines: the Thunder SDK's "<save>.td.cfg" (a segmented run's range record or the
// single-connection transfer's side file) and the Relay library's ".P2P" and ".mem". The input
// lays out the working file (blocks of data and holes, and its size) and gives the records'
// text.
//
// The model: every byte a resume keeps is inside the working file's data, as the input wrote
// it; a single connection goes on only from an unbroken prefix; what is kept is normalized and
// inside the remote file. A range record read back and written again reads the same.
//
// Input: byte 0: bit 7 picks the engine (0: Thunder SDK, 1: Relay), the rest a block count
// (0-32 blocks of 4 KiB); bytes 1-4: which blocks hold data (bit i, little-endian); bytes 5-6:
// the file's size as an offset from the blocks' end (-4096 to +4095: cut back, or a hole at the
// end). The rest is the Thunder SDK's side file, or for the Relay library the ".P2P" text, a NUL
// byte and the ".mem" text.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "resume_point.h"
#include "resume_state.h"
#include "transfer/byte_range.h"
#include "transfer/file_calls.h"
#include "transfer/range_journal.h"

namespace {

namespace fs = std::filesystem;
using transfer::ByteRange;

constexpr std::int64_t BLOCK = 4096;
constexpr int MOST_BLOCKS = 32;
constexpr std::size_t HEADER = 7;
// The link (Thunder SDK) and address (Relay library) the seeds' records name.
constexpr char LINK[] = "http://fuzz.test/f";

[[noreturn]] void Fail(const char* reason) {
  std::fprintf(stderr, "resume_record_fuzz: %s\n", reason);
  std::abort();
}

struct Workspace {
  fs::path folder;
  Workspace() {
    std::random_device random;
    folder = fs::temp_directory_path() / ("resume_record_fuzz-" + std::to_string(random()));
    fs::create_directories(folder);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void WriteText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) Fail("cannot write a record");
}

// Whether the file system here tells a hole from data block by block; where it does not, the
// model can only say that the bytes inside the file's size are data.
bool HolesAreExact(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create the probe file");
  const std::string block(BLOCK, 'x');
  std::vector<ByteRange> data;
  const bool exact = ::pwrite(fd, block.data(), block.size(), BLOCK) == BLOCK &&
                     transfer::files::DataRanges(fd, data) && data.size() == 1 &&
                     data.front() == ByteRange{BLOCK, 2 * BLOCK};
  ::close(fd);
  fs::remove(probe);
  return exact;
}

struct Layout {
  bool relay = false;
  std::int64_t size = 0;
  std::vector<ByteRange> data;  // what the working file holds, as the model knows it
};

Layout WriteWorkingFile(const fs::path& path, const std::uint8_t* header, bool holesExact) {
  Layout layout;
  layout.relay = (header[0] & 0x80) != 0;
  const int blocks = (header[0] & 0x7F) % (MOST_BLOCKS + 1);
  const std::uint32_t mask = header[1] | header[2] << 8 | header[3] << 16 |
                             static_cast<std::uint32_t>(header[4]) << 24;
  const int adjust = (header[5] | header[6] << 8) % (2 * BLOCK) - BLOCK;
  layout.size = std::max<std::int64_t>(0, blocks * BLOCK + adjust);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create the working file");
  const std::string block(BLOCK, 'd');
  for (int i = 0; i < blocks; ++i) {
    if ((mask >> i & 1u) == 0) continue;
    if (::pwrite(fd, block.data(), block.size(), i * BLOCK) != BLOCK) Fail("cannot write a block");
    layout.data.push_back({i * BLOCK, (i + 1) * BLOCK});
  }
  if (::ftruncate(fd, layout.size) != 0) Fail("cannot size the working file");
  ::close(fd);
  if (!holesExact) layout.data = {{0, layout.size}};
  layout.data = transfer::NormalizeRanges(layout.data, layout.size);
  return layout;
}

bool Normalized(const std::vector<ByteRange>& ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first < 0 || ranges[i].first >= ranges[i].end) return false;
    if (i > 0 && ranges[i].first <= ranges[i - 1].end) return false;
  }
  return true;
}

bool InsideData(const std::vector<ByteRange>& kept, const Layout& layout) {
  const std::vector<ByteRange> inside =
      transfer::IntersectRanges(kept, layout.data, std::max<std::int64_t>(layout.size, 1));
  return transfer::CoveredBytes(inside) == transfer::CoveredBytes(transfer::NormalizeRanges(
                                               kept, std::numeric_limits<std::int64_t>::max()));
}

void CheckThunder(const fs::path& folder, const Layout& layout, std::string_view text) {
  const std::string savePath = (folder / "game.bin").string();
  const std::string sidePath = savePath + ".td.cfg";
  WriteText(sidePath, text);
  const int fd = transfer::files::OpenForReading(savePath + ".td");
  if (fd < 0) Fail("cannot open the working file");

  if (const auto start = xldl::SegmentResumeOf(LINK, fd, sidePath)) {
    if (start->remote.size <= 0 || !start->remote.HasValidator()) {
      Fail("a segmented resume of a file without size or validator");
    }
    if (!Normalized(start->done)) Fail("segmented resume ranges not normalized");
    if (!start->done.empty() && start->done.back().end > start->remote.size) {
      Fail("segmented resume keeps bytes past the remote file");
    }
    if (!InsideData(start->done, layout)) Fail("segmented resume keeps bytes not in the file");
  }
  std::int64_t prefix = -1;
  if (const auto identity = xldl::PrefixResumeOf(LINK, fd, sidePath, prefix)) {
    if (prefix != layout.size || prefix > identity->size) {
      Fail("a prefix resume from other than the whole working file");
    }
    if (!InsideData({{0, prefix}}, layout)) Fail("a prefix resume over a hole");
  }
  transfer::files::Close(fd);

  // The range record's format: what reads back from a record written from it is the same.
  transfer::RangeJournal journal;
  if (transfer::ReadRangeJournal(sidePath, journal)) {
    const std::string again = (folder / "again.cfg").string();
    transfer::RangeJournal reread;
    if (transfer::WriteRangeJournal(again, journal, false) &&
        (!transfer::ReadRangeJournal(again, reread) || reread.link != journal.link ||
         reread.remote.size != journal.remote.size || reread.remote.etag != journal.remote.etag ||
         reread.remote.lastModified != journal.remote.lastModified ||
         reread.done != journal.done)) {
      Fail("a range record written again reads otherwise");
    }
  }
}

void CheckRelay(const fs::path& folder, const Layout& layout, std::string_view text) {
  const fs::path target = folder / "game.bin";
  const std::size_t split = text.find('\0');
  WriteText(folder / "game.bin.P2P", text.substr(0, split));
  WriteText(folder / "game.bin.mem",
            split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  const CResumeFiles files(target);

  ResumeState state;
  const std::int64_t offset = files.ResumeOffset(LINK, state);
  if (offset < 0 || offset > layout.size) Fail("a resume offset outside the working file");
  if (offset > 0 && !InsideData({{0, offset}}, layout)) Fail("a resume offset past a hole");
  if (const auto resume = files.ResumeSegments(LINK)) {
    if (resume->state.totalSize <= 0 || resume->state.validator.empty()) {
      Fail("a segmented resume of a file without size or validator");
    }
    if (!Normalized(resume->done)) Fail("segmented resume ranges not normalized");
    if (!resume->done.empty() && resume->done.back().end > resume->state.totalSize) {
      Fail("segmented resume keeps bytes past the remote file");
    }
    if (!InsideData(resume->done, layout)) Fail("segmented resume keeps bytes not in the file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace workspace;
  static const bool holesExact = HolesAreExact(workspace.folder);
  std::uint8_t header[HEADER] = {};
  std::copy(data, data + std::min(size, HEADER), header);
  const std::string_view text = size > HEADER
                                    ? std::string_view(reinterpret_cast<const char*>(data) + HEADER,
                                                       size - HEADER)
                                    : std::string_view();
  const Layout layout = WriteWorkingFile(
      header[0] & 0x80 ? workspace.folder / "game.bin.part" : workspace.folder / "game.bin.td",
      header, holesExact);
  if (layout.relay) {
    CheckRelay(workspace.folder, layout, text);
  } else {
    CheckThunder(workspace.folder, layout, text);
  }
  return 0;
}
