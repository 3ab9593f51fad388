// The bounds that keep one peer from costing the others much: how many connections an endpoint
// keeps, how long part of a frame may wait, and how far a peer may fall behind in reading what
// is written to it. A channel takes the limits in force when it is made; tests set small ones.
#pragma once

#include <chrono>
#include <cstddef>

namespace ipc_detail {

struct ChannelLimits {
  // Connections an endpoint keeps open at once; more wait in the listener's queue until one
  // ends.
  std::size_t maxConnections = 64;
  // Of those, the connections of one process; one more is closed as soon as it is accepted.
  std::size_t maxConnectionsPerProcess = 16;
  // How long a frame may take from its first byte to its last before its connection is closed.
  std::chrono::milliseconds partialFrameTimeout{10000};
  // Message bytes waiting for the handler; past this the receive thread stops reading, so a
  // flooding sender is slowed down rather than filling memory.
  std::size_t maxInboxBytes = 32 * 1024 * 1024;
  // Reply bytes waiting for one peer that does not read them; past this the peer is dropped.
  std::size_t maxReplyBacklog = 1024 * 1024;
  // Posted bytes waiting for one endpoint that does not read them (a second of reports of ten
  // thousand tasks is about 9 MiB); past this the connection is dropped.
  std::size_t maxPostBacklog = 32 * 1024 * 1024;
  // How long an endpoint whose connection was dropped so gets no new one: a stuck reader is not
  // handed a fresh connection, and another queue of data, many times a second.
  std::chrono::milliseconds reconnectHoldoff{1000};
};

ChannelLimits GetChannelLimits();
// For tests: the limits of every channel made from now on.
void SetChannelLimits(const ChannelLimits& limits);

}  // namespace ipc_detail
