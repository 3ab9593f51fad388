// An endpoint's bounds against a raw client of the system's transport, within one process: a
// connection past the cap waits for a place and the others stay; part of a frame that stalls, or
// that is trickled a byte at a time, closes its own connection only; more senders than the cap
// lose no message.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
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
          ipc_detail::SendSome(stream, bytes.data() + done, bytes.size() - done, n);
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
  bool Answered(std::uint32_t requestId) { return Ask(requestId) && ReplyCame(requestId); }

  bool Ask(std::uint32_t requestId) {
    return Send(ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, requestId, 0,
                                        NamedValue("echo", 1)));
  }

  // Whether the reply to requestId comes within the patience.
  bool ReplyCame(std::uint32_t requestId) {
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

TEST(IpcLimitsLocal, AConnectionPastTheCapWaitsForAPlaceAndTheOthersStay) {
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
  // The request of a connection past the cap waits with it, rather than being read by no one.
  CRawClient extra(id);
  ASSERT_TRUE(extra.connected);
  ASSERT_TRUE(extra.Ask(4));
  for (std::uint32_t n = 0; n < kept.size(); ++n) {
    EXPECT_TRUE(kept[n]->Answered(10 + n)) << "connection " << n + 1;
  }
  // A freed place is taken by the connection that waited, and its request is answered.
  kept.pop_back();
  EXPECT_TRUE(extra.ReplyCame(4));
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

TEST(IpcLimitsLocal, FramesTrickledAByteAtATimeAreClosedAndAFreshClientIsServed) {
  // Every place is taken by a connection that sends part of a frame a byte at a time, each byte
  // well within the timeout: the timeout counts from a frame's first byte, so they are closed
  // and the fresh client that waited in the queue is served.
  ipc_detail::ChannelLimits limits;
  limits.maxConnections = 4;
  limits.maxConnectionsPerProcess = 4;
  limits.partialFrameTimeout = std::chrono::milliseconds(300);
  CLimitsScope scope(limits);
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();

  std::vector<std::unique_ptr<CRawClient>> tricklers;
  for (std::size_t n = 0; n < limits.maxConnections; ++n) {
    tricklers.push_back(std::make_unique<CRawClient>(id));
    ASSERT_TRUE(tricklers.back()->connected);
    ASSERT_TRUE(tricklers.back()->Answered(static_cast<std::uint32_t>(n + 1)));
  }
  auto frame = ipc_detail::EncodeFrame(0, 99, 0, Echo(4000));
  std::atomic<bool> stop{false};
  std::vector<bool> cutOff(tricklers.size(), false);
  std::thread trickle([&] {
    for (std::size_t at = 0; at < frame.size() && !stop; ++at) {
      bool anyLeft = false;
      for (std::size_t n = 0; n < tricklers.size(); ++n) {
        if (!cutOff[n]) cutOff[n] = !tricklers[n]->Send({frame[at]});
        anyLeft |= !cutOff[n];
      }
      if (!anyLeft) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  CRawClient fresh(id);
  bool served = fresh.connected && fresh.Answered(100);
  stop = true;
  trickle.join();
  EXPECT_TRUE(served);
  for (std::size_t n = 0; n < tricklers.size(); ++n) {
    EXPECT_TRUE(cutOff[n] || tricklers[n]->ClosedByEndpoint())
        << "trickling connection " << n + 1 << " was kept";
  }
  EXPECT_EQ(handler.handled, 0);
}

TEST(IpcLimitsLocal, MoreSendersThanTheCapLoseNoMessage) {
  // Twice as many channels as the endpoint takes connections, all connected at once: those
  // past the cap wait for a place, so every message that Post took arrives. A Post that fails
  // sent nothing and is tried again, as a client would.
  constexpr int SENDERS = 8;
  constexpr int POSTS = 500;
  ipc_detail::ChannelLimits limits;
  limits.maxConnections = SENDERS / 2;
  limits.maxConnectionsPerProcess = SENDERS;
  CLimitsScope scope(limits);
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();

  std::barrier allConnected(SENDERS);
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < SENDERS; ++s) {
    senders.emplace_back([&] {
      CIPCChannel channel;
      for (int i = 0; i < POSTS; ++i) {
        auto deadline = Clock::now() + PATIENCE;
        while (!channel.Post(id, NamedValue("seq", i))) {
          if (Clock::now() >= deadline) {
            ++refused;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (i == 0) allConnected.arrive_and_wait();
      }
    });  // the channel writes what waits as it closes, which frees its place
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(WaitUntil([&] { return handler.handled == SENDERS * POSTS; }, 20000))
      << handler.handled << " of " << SENDERS * POSTS << " arrived";
}

}  // namespace
