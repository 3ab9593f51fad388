// The channel within one process, over the system's transport: delivery on the registering
// thread in order, replies, the claim on an id, what a closing channel still writes, absent
// endpoints and bad arguments, and no handler call after Unregister.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "ipc/ipc_channel.h"
#include "ipc_local_endpoint.h"
#include "item_format.h"
#include "platform/thread_identity.h"

namespace {

using namespace ipc_test;
using ipc_detail::CDataAccess;

TEST(IpcChannelLocal, PostsArriveInOrderOnTheLoopThreadAndSendGetsTheReply) {
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
  unsigned long pid = 0;
  EXPECT_TRUE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, platform::GetCurrentProcessId());

  CIPCChannel channel;
  constexpr int COUNT = 5000;
  for (int i = 0; i < COUNT; ++i) ASSERT_TRUE(channel.Post(id, NamedValue("seq", i))) << i;
  Count count;
  ASSERT_TRUE(QueryCount(channel, id, count)) << CIPCChannel::LastFailure();
  EXPECT_EQ(count.handled, COUNT);
  EXPECT_EQ(count.inOrder, 1);
  EXPECT_EQ(count.onLoopThread, 1);

  // The largest body the wire takes crosses whole, in both directions.
  CIPCData large;
  IPC::CWriter writer(large);
  writer.Write("echo");
  std::vector<unsigned char> bytes(ipc_detail::MAX_BODY_SIZE - 200, 0xA5);
  writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  CIPCData reply;
  ASSERT_TRUE(channel.Send(id, large, reply, 10000)) << CIPCChannel::LastFailure();
  EXPECT_EQ(CDataAccess::Bytes(reply), CDataAccess::Bytes(large));
}

TEST(IpcChannelLocal, ALonePostIsWrittenByTheChannelItself) {
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
  CIPCChannel channel;
  // Nothing written after it (a Send, a closing channel) carries it along.
  ASSERT_TRUE(channel.Post(id, NamedValue("seq", 0)));
  EXPECT_TRUE(WaitUntil([&] { return handler.handled == 1; }, 5000));
}

TEST(IpcChannelLocal, ATakenIdIsRefusedAndIsFreeAgainOnceUnregistered) {
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  {
    CEndpointThread endpoint(id, handler);
    ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
    CCountingHandler other;
    CIPCChannel rival;
    EXPECT_FALSE(rival.Register(id, &other));
    EXPECT_EQ(CIPCChannel::LastFailure(),
              "endpoint " + std::to_string(id) + " is held by another process");
    EXPECT_TRUE(CIPCChannel::IsExist(id, nullptr));
  }
  // Gone at once with its owner.
  unsigned long pid = 99;
  EXPECT_FALSE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, 0u);
  CIPCChannel channel;
  EXPECT_FALSE(channel.Post(id, NamedValue("seq", 0)));
  CEndpointThread again(id, handler);
  EXPECT_TRUE(again.registered) << CIPCChannel::LastFailure();
}

TEST(IpcChannelLocal, AClosingChannelStillWritesWhatItPosted) {
  unsigned int id = LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
  // Far more than the pipe holds, posted and left at once.
  constexpr int COUNT = 4000;
  {
    CIPCChannel channel;
    for (int i = 0; i < COUNT; ++i) {
      CIPCData message = NamedValue("seq", i);
      IPC::CWriter writer(message);
      std::vector<unsigned char> filler(1000, 0x11);
      writer.Write(filler.data(), static_cast<int>(filler.size()));
      ASSERT_TRUE(channel.Post(id, message)) << i;
    }
  }
  // Asked on another connection, which may overtake the end of the first.
  CIPCChannel channel;
  Count count;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    ASSERT_TRUE(QueryCount(channel, id, count)) << CIPCChannel::LastFailure();
    if (count.handled == COUNT) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(count.handled, COUNT);
  EXPECT_EQ(count.inOrder, 1);
}

TEST(IpcChannelLocal, AbsentEndpointsAndBadArgumentsFail) {
  unsigned int id = LocalEndpointId();
  CIPCChannel channel;
  unsigned long pid = 99;
  EXPECT_FALSE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, 0u);
  EXPECT_FALSE(channel.Post(id, NamedValue("seq", 0)));
  CIPCData reply;
  EXPECT_FALSE(channel.Send(id, NamedValue("stats", 0), reply, 100));
  CItemCollector collector;
  EXPECT_FALSE(channel.Register(0, &collector));
  EXPECT_FALSE(channel.Register(id, nullptr));
  EXPECT_FALSE(channel.Post(0, NamedValue("seq", 0)));
}

class CUnregisteringHandler : public IIPCHandler {
 public:
  explicit CUnregisteringHandler(CIPCChannel& channel) : channel(channel) {}
  CIPCData OnReceive(const CIPCData&) override {
    if (++calls == 10) channel.Unregister();
    return CIPCData(nullptr);
  }
  CIPCChannel& channel;
  std::atomic<int> calls{0};
};

TEST(IpcChannelLocal, NoHandlerCallAfterUnregister) {
  unsigned int id = LocalEndpointId();
  CIPCChannel channel;
  CUnregisteringHandler handler(channel);
  std::atomic<bool> registered{false};
  CLoopThread loop([&] { registered = channel.Register(id, &handler); }, [] {});
  ASSERT_TRUE(registered);
  CIPCChannel sender;
  for (int i = 0; i < 200; ++i) {
    if (!sender.Post(id, NamedValue("seq", i))) break;  // fails once the endpoint is gone
  }
  ASSERT_TRUE(WaitUntil([&] { return handler.calls >= 10; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return !CIPCChannel::IsExist(id, nullptr); }, 1000));
  EXPECT_FALSE(WaitUntil([&] { return handler.calls > 10; }, 50)) << "a call after the unregister";
  EXPECT_EQ(handler.calls, 10);
  loop.Stop();
  // The id is free again.
  CItemCollector collector;
  CIPCChannel again;
  CLoopThread loop2([&] { registered = again.Register(id, &collector); },
                    [&] { again.Unregister(); });
  EXPECT_TRUE(registered);
}

}  // namespace
