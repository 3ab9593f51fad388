// The channel between real processes: the peer executable plays the other side. Also a poster
// that an endpoint which does not read cannot hold up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "channel_limits.h"
#include "frame.h"
#include "ipc/ipc_channel.h"
#include "ipc_test_messages.h"
#include "ipc_test_support.h"
#include "item_format.h"
#include "platform/message_loop.h"

namespace {

using namespace ipc_test;
using ipc_detail::CDataAccess;

CIPCData Message(const char* name, int value) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  writer.Write(value);
  return data;
}

TEST(IpcChannel, MessagesOfEveryItemTypeRoundTripBetweenProcesses) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  unsigned long pid = 0;
  EXPECT_TRUE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, static_cast<unsigned long>(server->Pid()));

  CIPCChannel channel;
  // Nearly the largest message a frame may carry.
  std::vector<unsigned char> large(ipc_detail::MAX_BODY_SIZE - 200);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i % 251);
  CIPCData request;
  {
    IPC::CWriter writer(request);
    writer.Write("echo");
    writer.Write(u"\u00fcnic\u00f6de \U0001F600");
    writer.Write(-123456);
    writer.Write("");
    writer.Write(large.data(), static_cast<int>(large.size()));
    writer.Write(u"");
    writer.Write("after the large item");
  }
  CIPCData reply;
  ASSERT_TRUE(channel.Send(id, request, reply, 5000));
  EXPECT_EQ(CDataAccess::Bytes(reply), CDataAccess::Bytes(request));
  EXPECT_EQ(reply.GetSender(), id);
  IPC::CReader reader(reply);
  const char* name = nullptr;
  const char16_t* wide = nullptr;
  int value = 0;
  ASSERT_TRUE(reader.Read(name) && reader.Read(wide) && reader.Read(value));
  EXPECT_STREQ(name, "echo");
  EXPECT_EQ(std::u16string(wide), u"\u00fcnic\u00f6de \U0001F600");
  EXPECT_EQ(value, -123456);

  // Posts from one sender arrive in order, and every handler call ran on the loop thread.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(channel.Post(id, Message("seq", i)));
  ServerStats stats;
  ASSERT_TRUE(QueryStats(channel, id, stats));
  EXPECT_EQ(stats.handled, 2001);
  EXPECT_EQ(stats.inOrder, 1);
  EXPECT_EQ(stats.onLoopThread, 1);
}

// Receives "item" messages from a peer process on a loop thread of this process.

TEST(IpcChannel, OnReceiveRunsOnTheRegisteringThreadInOrder) {
  unsigned int id = NextId();
  unsigned int senderId = NextId();
  CItemCollector collector;
  CIPCChannel channel;
  std::atomic<bool> registered{false};
  CLoopThread loop([&] { registered = channel.Register(id, &collector); },
                   [&] { channel.Unregister(); });
  ASSERT_TRUE(registered);

  constexpr int COUNT = 500;
  CPeerProcess sender({"post", std::to_string(senderId), std::to_string(id), std::to_string(COUNT)});
  EXPECT_EQ(sender.Wait(10000), 0);
  ASSERT_TRUE(WaitUntil([&] { return collector.Count() == COUNT; }, 5000));
  loop.Stop();

  ASSERT_NE(loop.ThreadId(), platform::GetCurrentThreadId());
  for (int i = 0; i < COUNT; ++i) {
    const CIPCData& m = collector.received[i];
    EXPECT_EQ(collector.threads[i], loop.ThreadId());
    EXPECT_EQ(m.GetSender(), senderId);
    ASSERT_EQ(CDataAccess::Bytes(m), CDataAccess::Bytes(MakeItemMessage(i))) << "message " << i;
    IPC::CReader reader(m);
    const char* name = nullptr;
    int seq = -1;
    const char* text = nullptr;
    const char16_t* wide = nullptr;
    ASSERT_TRUE(reader.Read(name) && reader.Read(seq) && reader.Read(text) && reader.Read(wide));
    EXPECT_EQ(seq, i);
    EXPECT_EQ(std::string(text), ItemText(i));
    EXPECT_EQ(std::u16string(wide), ItemWide(i));
  }
}

TEST(IpcChannel, IsExistTurnsFalseOnceTheProcessIsKilled) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  ASSERT_TRUE(CIPCChannel::IsExist(id, nullptr));

  // A live registrant keeps the id.
  CItemCollector collector;
  CIPCChannel second;
  EXPECT_FALSE(second.Register(id, &collector));

  CIPCChannel channel;
  ASSERT_TRUE(channel.Post(id, Message("seq", 0)));  // leaves a cached connection behind
  server->Kill();
  auto killed = std::chrono::steady_clock::now();
  bool gone = WaitUntil([&] { return !CIPCChannel::IsExist(id, nullptr); }, 1000);
  auto took = std::chrono::steady_clock::now() - killed;
  EXPECT_TRUE(gone);
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_FALSE(channel.Post(id, Message("seq", 1)));
  server.reset();

  // The dead registrant's socket file is replaced by the next one; the cached connection of the
  // sender is renewed.
  auto restarted = StartServer(id);
  ASSERT_TRUE(restarted);
  unsigned long pid = 0;
  EXPECT_TRUE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, static_cast<unsigned long>(restarted->Pid()));
  EXPECT_TRUE(channel.Post(id, Message("seq", 0)));
  ServerStats stats;
  ASSERT_TRUE(QueryStats(channel, id, stats));
  EXPECT_EQ(stats.handled, 1);
}

TEST(IpcChannel, ALateReplyIsNotTakenForTheNextOne) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  CIPCChannel channel;
  CIPCData reply;
  EXPECT_FALSE(channel.Send(id, Message("sleep", 300), reply, 50));
  CIPCData request = Message("echo", 4242);
  ASSERT_TRUE(channel.Send(id, request, reply, 5000));
  EXPECT_EQ(CDataAccess::Bytes(reply), CDataAccess::Bytes(request));
}

// Posts a burst to another endpoint from inside its handler, as the worker posts its reports
// from the thread that also takes the client's commands.
class CBurstHandler : public IIPCHandler {
 public:
  CBurstHandler(CIPCChannel& channel, unsigned int target) : channel(channel), target(target) {}
  CIPCData OnReceive(const CIPCData& message) override {
    IPC::CReader reader(message);
    const char* name = "";
    if (reader.Read(name) && std::string(name) == "burst") {
      CIPCData big = Echo(60000);
      for (int i = 0; i < 1000; ++i) {
        if (!channel.Post(target, big)) ++refused;
      }
    }
    return CIPCData(nullptr);
  }
  CIPCChannel& channel;
  unsigned int target;
  std::atomic<int> refused{0};
};

TEST(IpcLimits, PostingToAnEndpointThatDoesNotReadNeverHoldsUpThePoster) {
  unsigned int stuck = NextId();
  auto server = StartServer(stuck, {"inbox=262144"});
  ASSERT_TRUE(server);
  // Its handler sleeps, so its inbox fills and its receive thread stops reading.
  CIPCData sleep;
  IPC::CWriter writer(sleep);
  writer.Write("sleep");
  writer.Write(60000);
  CIPCChannel control;
  ASSERT_TRUE(control.Post(stuck, sleep));

  ipc_detail::ChannelLimits small;
  small.maxPostBacklog = 1024 * 1024;
  small.reconnectHoldoff = std::chrono::minutes(1);
  ipc_detail::SetChannelLimits(small);
  unsigned int poster = NextId();
  CIPCChannel channel;
  ipc_detail::SetChannelLimits(ipc_detail::ChannelLimits());
  CBurstHandler handler(channel, stuck);
  std::atomic<bool> registered{false};
  CLoopThread loop([&] { registered = channel.Register(poster, &handler); },
                   [&] { channel.Unregister(); });
  ASSERT_TRUE(registered);

  // 60 MB for a reader that takes nothing: the poster's thread is back for its next message
  // long before a single send would have given up, and the stuck endpoint was dropped.
  CIPCChannel client;
  CIPCData burst;
  IPC::CWriter(burst).Write("burst");
  CIPCData reply;
  EXPECT_TRUE(client.Send(poster, burst, reply, 20000));
  EXPECT_TRUE(client.Send(poster, Echo(1), reply, 5000));
  EXPECT_GT(handler.refused, 0);
  // The dropped endpoint is not handed a new connection straight away.
  EXPECT_FALSE(channel.Post(stuck, Echo(1)));
  EXPECT_NE(CIPCChannel::LastFailure().find("fell too far behind"), std::string::npos);
  server.reset();  // so that the poster's channel has nothing left to write when it closes
}

}  // namespace
