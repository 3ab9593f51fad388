// What a later start of a task keeps of its working file: what the side file beside it
// ("<save path>.td.cfg") claims, checked against the working file as it is on disk. A claim
// the file does not bear out is fetched again, never taken on trust.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "side_file.h"
#include "transfer/byte_range.h"
#include "transfer/segmented_download.h"

namespace xldl {

// What a segmented run goes on from: the remote file and the ranges the working file holds.
struct SegmentStart {
  transfer::RemoteFile remote;
  std::vector<transfer::ByteRange> done;
};

// From a segmented run's range record of this link: the ranges it claims that fd holds. From
// the single-connection transfer's side file: the working file as one unbroken prefix, when it
// is one. Nothing: start over.
std::optional<SegmentStart> SegmentResumeOf(const std::string& link, int fd,
                                            const std::string& sidePath);

// For the single-connection transfer: the remote file and the prefix [0, prefix) of it that fd
// holds, when the side file names this link and the working file has no hole.
std::optional<RemoteIdentity> PrefixResumeOf(const std::string& link, int fd,
                                             const std::string& sidePath, std::int64_t& prefix);

}  // namespace xldl
