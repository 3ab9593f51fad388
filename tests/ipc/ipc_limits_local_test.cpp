// An endpoint's bounds against a raw client of the system's transport, within one process: one
// connection past the cap is closed at once and the others stay; part of a frame that stalls
// closes its own connection only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "channel_limits.h"
#include "connect.h"
#include "frame.h"
#include "ipc_local_endpoint.h"
#include "stream.h"
#include "wait_set.h"

namespace {

using namespace ipc_test;
using ipc_detail::Clock;
using ipc_detail::IoStatus;

constexpr auto PATIENCE = std::chrono::seconds(10);

// Limits for the channels made while it lives.
class CLimitsScope {
 public:
  explicit CLimitsScope(const ipc_detail::ChannelLimits& limits) {
    ipc_detail::SetChannelLimits(limits);
  }
  ~CLimitsScope() { ipc_detail::SetChannelLimits(ipc_detail::ChannelLimits()); }
};

// A connection that sends what the library never would, served by a wait set of its own.
class CRawClient {
 public:
  explicit CRawClient(unsigned int id) {
    connected = waitSet.Open() &&
                ipc_detail::ConnectEndpointUntil(id, Clock::now() + PATIENCE, waitSet, stream);
  }

  bool Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    auto deadline = Clock::now() + PATIENCE;
    while (done < bytes.size() && Clock::now() < deadline) {
      std::size_t n = 0;
      IoStatus status =
          ipc_detail::SendSome(stream.Ref(), bytes.data() + done, bytes.size() - done, n);
      if (status == IoStatus::CLOSED) return false;
      if (status == IoStatus::DONE) {
        done += n;
      } else {
        Wait(false, true);
      }
    }
    return done == bytes.size();
  }

  // Sends a request that wants a reply; whether the reply to it comes.
  bool Answered(std::uint32_t requestId) {
    if (!Send(ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, requestId, 0,
                                      NamedValue("echo", 1)))) {
      return false;
    }
    auto deadline = Clock::now() + PATIENCE;
    while (Clock::now() < deadline) {
      ipc_detail::Frame frame;
      if (reader.Next(frame) == ipc_detail::CFrameReader::Result::FRAME) {
        return (frame.flags & ipc_detail::FLAG_IS_REPLY) != 0 && frame.requestId == requestId;
      }
      std::size_t n = 0;
      IoStatus status = stream.Receive(reader.PrepareSpace(4096), 4096, n);
      if (status == IoStatus::CLOSED) return false;
      if (status == IoStatus::DONE) {
        reader.Commit(n);
      } else {
        Wait(true, false);
      }
    }
    return false;
  }

  // Whether the endpoint ends the connection, sending nothing, within the patience.
  bool ClosedByEndpoint() {
    auto deadline = Clock::now() + PATIENCE;
    while (Clock::now() < deadline) {
      std::uint8_t byte = 0;
      std::size_t n = 0;
      IoStatus status = stream.Receive(&byte, 1, n);
      if (status == IoStatus::CLOSED) return true;
      if (status == IoStatus::DONE) return false;
      Wait(true, false);
    }
    return false;
  }

  bool connected = false;

 private:
  void Wait(bool forReading, bool forWriting) {
    waitSet.Clear();
    waitSet.Watch(stream, forReading, forWriting);
    waitSet.Wait(100);
  }

  ipc_detail::CWaitSet waitSet;
  ipc_detail::CStream stream;
  ipc_detail::CFrameReader reader;
};

TEST(IpcLimitsLocal, AConnectionPastTheCapIsClosedAndTheOthersStay) {
  ipc_detail::ChannelLimits limits;
  limits.maxConnections = 3;
  CLimitsScope scope(limits);
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();

  std::vector<std::unique_ptr<CRawClient>> kept;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    kept.push_back(std::make_unique<CRawClient>(id));
    ASSERT_TRUE(kept.back()->connected);
    ASSERT_TRUE(kept.back()->Answered(n)) << "connection " << n;  // taken by the endpoint
  }
  CRawClient extra(id);
  ASSERT_TRUE(extra.connected);
  EXPECT_TRUE(extra.ClosedByEndpoint());
  for (std::uint32_t n = 0; n < kept.size(); ++n) {
    EXPECT_TRUE(kept[n]->Answered(10 + n)) << "connection " << n + 1;
  }
  // A freed place is taken by the next connection.
  kept.pop_back();
  CRawClient next(id);
  ASSERT_TRUE(next.connected);
  EXPECT_TRUE(next.Answered(20));
}

TEST(IpcLimitsLocal, PartOfAFrameThatStallsClosesItsConnectionOnly) {
  ipc_detail::ChannelLimits limits;
  limits.partialFrameTimeout = std::chrono::milliseconds(200);
  CLimitsScope scope(limits);
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();

  CRawClient whole(id);
  CRawClient part(id);
  ASSERT_TRUE(whole.connected && part.connected);
  ASSERT_TRUE(whole.Answered(1));
  auto frame = ipc_detail::EncodeFrame(0, 2, 0, NamedValue("seq", 0));
  frame.resize(frame.size() / 2);
  ASSERT_TRUE(part.Send(frame));
  EXPECT_TRUE(part.ClosedByEndpoint());
  EXPECT_TRUE(whole.Answered(3));
  EXPECT_EQ(handler.handled, 0);
}

}  // namespace
