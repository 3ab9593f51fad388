// A large file from a server that serves ranges is fetched over several connections (the
// segmented transfer core) into the same working file; the side file then records every range
// on disk. Small files, servers without ranges or validators, and a connection setting of 1
// keep the single-connection transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "http_transfer.h"
#include "side_file.h"

namespace xldl {

// Files smaller than this use one connection.
constexpr std::int64_t SEGMENTED_MIN_SIZE = 8 << 20;

// Connections per task: NUVO_XLDL_CONNECTIONS when set (1 to 32), else the tuned default.
int ConnectionsPerTask();
// One connection alone already saturates a fast link, and sixteen cost more CPU per byte, so a
// fresh download runs plain for this long and then splits only when slow. A quarter second: on a
// long link slow start is what splitting saves, and every moment waited is lost there. A byte
// count would not do: on a long link the first megabytes come in one burst, far faster than what
// follows.
constexpr std::chrono::milliseconds SPLIT_MEASURE_TIME{250};

// Bytes per second below which a plain transfer hands over: NUVO_XLDL_SPLIT_BELOW_MBPS when set
// (MB/s, 0 or more), else the tuned default. 0: hand over at the first byte.
double SplitBelowBytesPerSecond();
// Whether a fresh download of a file of this size goes segmented.
bool WantsSegments(std::int64_t size, bool acceptsRanges, bool hasValidator);
// Whether the side file holds ranges recorded by a segmented run of this task's link.
bool HasSegmentJournal(const TransferRequest& request);

// What a plain transfer that handed over midway wrote: bytes [0, size) of this remote file.
struct PlainPrefix {
  RemoteIdentity remote;
  std::int64_t size = 0;
};

// Nothing when the server refused ranges: the single-connection transfer starts over then.
// A prefix handed over counts as one finished range, whether or not the task may resume.
std::optional<TransferResult> RunSegmentedTransfer(const TransferRequest& request,
                                                   ITransferObserver& observer,
                                                   const std::optional<PlainPrefix>& prefix = {});

}  // namespace xldl
