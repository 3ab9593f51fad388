// A task's resume state, kept in side files beside the target:
//   ".P2P"  what is being fetched: the address, the server's validator and the total size;
//   ".mem"  which bytes of the working file are known to be written: its first line counts the
//           unbroken run from byte 0 (what one connection goes on from), each further line
//           "first-end" is a range beyond it that a segmented run wrote;
//   ".trt"  the transfer record, one line per start, stop, retry and end.
// The bytes themselves are in the working file (".part" beside the target) until they are all
// there.
// The descriptor is the resume state's anchor: once someone has deleted it, the task's state has
// been discarded, and neither ".mem" nor ".trt" is written again for it.
// Side files that cannot be read or do not agree with each other mean starting from the
// beginning, never resuming from a wrong offset; ranges ".mem" claims that the working file
// does not hold (past its end, or in a hole of a sparse file) are fetched again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transfer/byte_range.h"
#include "transfer/segmented_download.h"

struct ResumeState {
  std::string address;
  std::string validator;
  std::int64_t totalSize = 0;
};

// The descriptor keeps one validator, the strong ETag else Last-Modified; an entity tag is
// always quoted, a date never is.
transfer::RemoteFile RemoteFileOf(const ResumeState& state);

// What a segmented run left: the ranges on disk and the file they came from.
struct SegmentResume {
  ResumeState state;
  std::vector<transfer::ByteRange> done;
};

class CResumeFiles {
 public:
  explicit CResumeFiles(std::filesystem::path target);

  // The offset to go on from for address: the recorded length when the descriptor names the
  // same address, as far as the working file holds it; 0 otherwise.
  std::int64_t ResumeOffset(const std::string& address, ResumeState& state) const;
  // Earlier builds kept the partial bytes under the target's own name: with no working file,
  // a target that the side files describe for address becomes the working file.
  void AdoptPartialTarget(const std::string& address) const;
  // Ranges beyond the unbroken run, of a file with a known size and validator, as far as the
  // working file holds them (what it lacks is fetched again); nothing when there are none (one
  // connection goes on from the run).
  std::optional<SegmentResume> ResumeSegments(const std::string& address) const;

  bool WriteDescriptor(const ResumeState& state) const;
  // Both do nothing while there is no descriptor.
  bool WriteCommitted(std::int64_t bytes) const;
  bool WriteRanges(const std::vector<transfer::ByteRange>& normalized) const;
  // The record of which bytes are on disk goes; the descriptor stays.
  void RemoveCommitted() const;
  void AppendRecord(const std::string& line) const;
  // A swarm download keeps libtorrent's resume data (bencoded) in ".mem" instead of ranges;
  // written like the rest, only while the descriptor stands.
  bool WriteSwarmResume(const std::string& data) const;
  std::optional<std::string> ReadSwarmResume(std::size_t limit) const;
  // Once the download is complete there is nothing to resume.
  void RemoveAll() const;

  const std::filesystem::path& Target() const { return target; }
  const std::filesystem::path& Working() const { return working; }
  // The working file and the side files, as the transfer core's file calls take paths.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path Side(const char* suffix) const;
  bool HasDescriptor() const;
  // The committed ranges as the side files claim them, the unbroken run from 0 first (possibly
  // empty), when the descriptor names address and they agree with it.
  std::optional<std::vector<transfer::ByteRange>> Claimed(const std::string& address,
                                                          ResumeState& state) const;
  // Of those, what data holds as it is on disk (inside its size and its data), normalized, the
  // unbroken run from 0 first (possibly empty).
  std::optional<std::vector<transfer::ByteRange>> CommittedIn(const std::filesystem::path& data,
                                                              const std::string& address,
                                                              ResumeState& state) const;

  std::filesystem::path target;
  std::filesystem::path working;
};
