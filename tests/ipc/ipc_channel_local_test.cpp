// The channel within one process, over the system's transport: delivery on the registering
// thread in order, replies, the claim on an id, and what a closing channel still writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "ipc/ipc_channel.h"
#include "ipc_local_endpoint.h"
#include "item_format.h"
#include "platform/event.h"
#include "platform/message_loop.h"
#include "platform/thread_identity.h"

namespace {

using ipc_detail::CDataAccess;

// Writes the name first and the number second; CCountingHandler::OnReceive reads them back in that
// order.
CIPCData Message(const char* name, int value) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  writer.Write(value);
  return data;
}

// Counts "seq" messages and whether they came in order on the registering thread; answers
// "count" with the count and "echo" with the message itself.
class CCountingHandler : public IIPCHandler {
 public:
  // Returns CIPCData(nullptr) where there is nothing to answer: for "seq", unknown names and
  // messages that cannot be read. "echo" is answered before the number is read, so anything may
  // follow its name.
  CIPCData OnReceive(const CIPCData& message) override {
    IPC::CReader reader(message);
    const char* name = nullptr;
    int value = 0;
    if (!reader.Read(name)) return CIPCData(nullptr);
    if (std::string(name) == "echo") return message;
    if (!reader.Read(value)) return CIPCData(nullptr);
    if (std::string(name) == "count") {
      CIPCData reply;
      IPC::CWriter writer(reply);
      writer.Write(handled.load());
      writer.Write(inOrder ? 1 : 0);
      writer.Write(onLoopThread ? 1 : 0);
      return reply;
    }
    if (std::string(name) == "seq") {
      // Message i carries the number i, so it must equal the count handled before it. After 0 and
      // 1, a 3 meets handled == 2 and clears inOrder for good; a lost, repeated or swapped message
      // shows the same way.
      inOrder = inOrder && value == handled;
      onLoopThread = onLoopThread && platform::GetCurrentThreadId() == loopThread;
      ++handled;
    }
    return CIPCData(nullptr);
  }
  std::atomic<int> handled{0};
  bool inOrder = true;
  bool onLoopThread = true;
  // Set by CEndpointThread before it registers, so it is in place when the first message arrives.
  DWORD loopThread = 0;
};

// A thread that registers, runs a message loop until destroyed, and unregisters.
class CEndpointThread {
 public:
  // Returns only once the thread has tried to register, with the outcome in registered. The
  // handler is held by reference and must outlive this object.
  CEndpointThread(unsigned int id, CCountingHandler& handler) {
    std::promise<bool> started;
    auto result = started.get_future();
    thread = std::thread([&, id] {
      handler.loopThread = platform::GetCurrentThreadId();
      started.set_value(channel.Register(id, &handler));
      // Wakes for the stop event or for queued messages. Any result but the event's leads to
      // emptying the queue, then waiting again. The loop also runs after a failed Register, so the
      // destructor works the same either way.
      while (platform::MsgWaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0) {
        platform::MSG msg;
        while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      }
      channel.Unregister();
    });
    registered = result.get();
  }
  ~CEndpointThread() {
    // The event must be set before the join, or the loop would not end and join would block.
    stop.Set();
    thread.join();
  }
  bool registered = false;

 private:
  CIPCChannel channel;
  platform::CEvent stop{true, false};
  std::thread thread;
};

struct Count {
  int handled = -1;
  int inOrder = -1;
  int onLoopThread = -1;
};

// The 0 is needed although its value is unused: the handler reads a number before it looks for
// "count". EndOfData makes a reply with anything extra fail.
bool QueryCount(CIPCChannel& channel, unsigned int id, Count& count) {
  CIPCData reply;
  if (!channel.Send(id, Message("count", 0), reply, 10000)) return false;
  IPC::CReader reader(reply);
  return reader.Read(count.handled) && reader.Read(count.inOrder) &&
         reader.Read(count.onLoopThread) && reader.EndOfData();
}

TEST(IpcChannelLocal, PostsArriveInOrderOnTheLoopThreadAndSendGetsTheReply) {
  unsigned int id = ipc_test::LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
  unsigned long pid = 0;
  EXPECT_TRUE(CIPCChannel::IsExist(id, &pid));
  EXPECT_EQ(pid, platform::GetCurrentProcessId());

  CIPCChannel channel;
  constexpr int COUNT = 5000;
  for (int i = 0; i < COUNT; ++i) ASSERT_TRUE(channel.Post(id, Message("seq", i))) << i;
  Count count;
  // Sent on the same channel as the posts, so it comes after them and the count must be complete
  // at the first try.
  ASSERT_TRUE(QueryCount(channel, id, count)) << CIPCChannel::LastFailure();
  EXPECT_EQ(count.handled, COUNT);
  EXPECT_EQ(count.inOrder, 1);
  EXPECT_EQ(count.onLoopThread, 1);

  // The largest body the wire takes crosses whole, in both directions.
  CIPCData large;
  IPC::CWriter writer(large);
  writer.Write("echo");
  // The 200 bytes held back leave room for the name and what the writer adds around the data.
  std::vector<unsigned char> bytes(ipc_detail::MAX_BODY_SIZE - 200, 0xA5);
  writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  CIPCData reply;
  ASSERT_TRUE(channel.Send(id, large, reply, 10000)) << CIPCChannel::LastFailure();
  EXPECT_EQ(CDataAccess::Bytes(reply), CDataAccess::Bytes(large));
}

TEST(IpcChannelLocal, ATakenIdIsRefusedAndIsFreeAgainOnceUnregistered) {
  unsigned int id = ipc_test::LocalEndpointId();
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
  EXPECT_FALSE(channel.Post(id, Message("seq", 0)));
  CEndpointThread again(id, handler);
  EXPECT_TRUE(again.registered) << CIPCChannel::LastFailure();
}

TEST(IpcChannelLocal, AClosingChannelStillWritesWhatItPosted) {
  unsigned int id = ipc_test::LocalEndpointId();
  CCountingHandler handler;
  CEndpointThread endpoint(id, handler);
  ASSERT_TRUE(endpoint.registered) << CIPCChannel::LastFailure();
  // Far more than the pipe holds, posted and left at once.
  constexpr int COUNT = 4000;
  {
    CIPCChannel channel;
    for (int i = 0; i < COUNT; ++i) {
      CIPCData message = Message("seq", i);
      // Appends to a message that already holds its name and number. The handler reads just those
      // two, so the filler only adds size: 4000 * 1000 bytes, about 4 MB in all.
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
  // Asks at least once, then every 20 ms until all messages are counted or 10 seconds have passed.
  // A single query could be answered while earlier posts are still being read.
  do {
    ASSERT_TRUE(QueryCount(channel, id, count)) << CIPCChannel::LastFailure();
    if (count.handled == COUNT) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(count.handled, COUNT);
  EXPECT_EQ(count.inOrder, 1);
}

}  // namespace
