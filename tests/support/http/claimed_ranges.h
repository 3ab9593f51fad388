// Working files that do not hold what their record claims, as a kill, a file cut back or a
// record that outlived its file leaves them: the same cases for both engines' resume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "transfer/byte_range.h"
#include "transfer/file_calls.h"

constexpr std::int64_t CLAIM_MIB = 1 << 20;
constexpr std::int64_t CLAIMED_FILE_SIZE = 12 * CLAIM_MIB;

struct ClaimCase {
  const char* name;
  std::vector<transfer::ByteRange> claimed;  // what the record says is on disk
  std::vector<transfer::ByteRange> written;  // what the working file holds
  std::int64_t size;                         // the working file's size: cut back, or holes up to it
  bool needsHoles;                           // the file system must tell holes apart
};

inline void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

inline std::vector<ClaimCase> ClaimCases() {
  const std::int64_t M = CLAIM_MIB;
  return {
      {"cut_back_where_its_second_range_begins", {{0, 4 * M}, {6 * M, 9 * M}},
       {{0, 4 * M}, {6 * M, 9 * M}}, 6 * M, false},
      {"record_claims_the_whole_file", {{0, CLAIMED_FILE_SIZE}}, {{0, 5 * M}}, 5 * M, false},
      {"second_range_in_a_hole", {{0, 4 * M}, {6 * M, 9 * M}}, {{0, 4 * M}}, CLAIMED_FILE_SIZE,
       true},
      {"unbroken_run_over_a_hole", {{0, 10 * M}}, {{0, 3 * M}, {8 * M, 9 * M}}, 10 * M, true},
  };
}

// Bytes of what the case's working file really holds of the claims.
inline std::int64_t KeptBytes(const ClaimCase& c) {
  return transfer::CoveredBytes(transfer::IntersectRanges(c.claimed, c.written, c.size));
}

// Writes the case's working file from content; false when it cannot.
inline bool WriteClaimedWorkingFile(const std::filesystem::path& path, const std::string& content,
                                    const ClaimCase& c) {
  const int fd = transfer::files::CreateTruncated(path.string());
  if (fd < 0) return false;
  bool written = true;
  for (const transfer::ByteRange& range : c.written) {
    const auto bytes = static_cast<std::size_t>(range.Size());
    written = written && transfer::files::WriteAt(fd, content.data() + range.first, bytes, range.first) ==
                             range.Size();
  }
  written = written && transfer::files::Truncate(fd, c.size);
  return transfer::files::Close(fd) && written;
}

// Whether the file system under folder tells a hole from data (tmpfs, ext4, xfs, btrfs do).
inline bool HolesAreTold(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "hole-probe";
  const int fd = transfer::files::CreateTruncated(probe.string());
  if (fd < 0) return false;
  const std::string block(64 * 1024, 'x');
  std::vector<transfer::ByteRange> data;
  const bool told = transfer::files::WriteAt(fd, block.data(), block.size(), CLAIM_MIB) ==
                        static_cast<std::int64_t>(block.size()) &&
                    transfer::files::DataRanges(fd, data) && !data.empty() &&
                    data.front().first >= 512 * 1024;
  transfer::files::Close(fd);
  std::filesystem::remove(probe);
  return told;
}
