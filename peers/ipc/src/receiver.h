// The receive thread of a registered endpoint: accepts connections (only from processes of the
// same user, at most a bound at once and a smaller one per process; past the first bound they
// wait in the listener's queue), cuts frames out of what arrives and hands each message to the
// inbox, and writes the replies queued for each connection. A connection that sends anything
// malformed, does not finish a frame in time or does not read its replies is closed; the others
// go on.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "channel_limits.h"
#include "inbound_connection.h"
#include "inbox.h"
#include "listener.h"
#include "wait_set.h"

namespace ipc_detail {

class CReceiver {
 public:
  CReceiver(CListener listener, CInbox& inbox, const ChannelLimits& limits);
  ~CReceiver();
  CReceiver(const CReceiver&) = delete;
  CReceiver& operator=(const CReceiver&) = delete;

  bool Start();
  // Ends the thread and every connection; the listener is closed. Idempotent.
  void Stop();
  // Any thread: write the replies queued since the last call.
  void Wake();

 private:
  struct Peer {
    std::shared_ptr<CInboundConnection> connection;
    unsigned long process = 0;  // the peer's process id (0: the system did not say)
    // When the first byte of the frame under way came; a frame trickled a byte at a time must
    // still be whole within the timeout.
    Clock::time_point frameStart;
  };

  void Run();
  void AcceptAll(Clock::time_point now);
  std::size_t ConnectionsOf(unsigned long process) const;
  void ShedOne(Clock::time_point now);
  // False when the connection must be closed.
  bool ReadFrom(Peer& peer, Clock::time_point now);
  bool ReadAvailable(Peer& peer, Clock::time_point now);
  bool WriteReplies(CInboundConnection& connection);
  void Close(std::size_t index);

  CListener listener;
  CWaitSet waitSet;  // signalled: replies were queued, or Stop was called
  std::atomic<bool> stopping{false};
  CInbox& inbox;
  ChannelLimits limits;
  std::vector<Peer> peers;
  Clock::time_point acceptPausedUntil;
  std::thread thread;
};

}  // namespace ipc_detail
