// A large file from a server that serves ranges is fetched over several connections (the
// segmented transfer core) into the same working file; the side file then records every range
// on disk. Small files, servers without ranges or validators, and a connection setting of 1
// keep the single-connection transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "http_transfer.h"
#include "side_file.h"
#include "transfer/http_policy.h"

namespace xldl {

// Connections per task: NUVO_XLDL_CONNECTIONS when set (1 to 32), else the tuned default.
int ConnectionsPerTask();
// The policy a transfer starts under: the tuning as it is now, the task's retry count, and as
// the rate below which a plain transfer hands over NUVO_XLDL_SPLIT_BELOW_MBPS when set (MB/s, 0
// or more; 0: at the first byte).
transfer::HttpPolicy CurrentHttpPolicy(int retryLimit);
// Every request of the SDK names it so.
constexpr const char* USER_AGENT = "xldl/1.0";
// The certificate authorities to trust instead of the system's (NUVO_XLDL_CA_FILE), or empty.
std::string CaFile();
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

// What follows a plain transfer that handed over: the segmented one from its prefix, and a plain
// one from zero when the server refuses ranges after all.
TransferResult ContinueTransfer(const TransferRequest& request, ITransferObserver& observer,
                                const std::optional<PlainPrefix>& prefix);

}  // namespace xldl
