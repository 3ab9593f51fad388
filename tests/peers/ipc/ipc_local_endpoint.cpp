/*
 * Runs an endpoint on a thread with its own message loop, and builds and counts the messages sent
 * to it. CEndpointThread registers and unregisters its channel through CLoopThread's setup and
 * teardown, so both happen on the loop's thread. CCountingHandler checks each "seq" message
 * against that thread and its running count, and QueryCount fetches the result as a message.
 */
#include "ipc_local_endpoint.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

namespace ipc_test {

CLoopThread::CLoopThread(std::function<void()> setup, std::function<void()> teardown) {
  auto started = std::make_shared<std::promise<DWORD>>();
  auto ready = started->get_future();
  thread = std::thread([this, started, setup = std::move(setup), teardown = std::move(teardown)] {
    setup();
    started->set_value(platform::GetCurrentThreadId());
    while (platform::MsgWaitForSingleObject(stop, INFINITE) != WAIT_OBJECT_0) {
      platform::MSG msg;
      while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    }
    teardown();
  });
  // Blocks until setup has run, so what setup wrote, such as registered, can be read once the
  // constructor returns.
  threadId = ready.get();
}

CLoopThread::~CLoopThread() { Stop(); }

void CLoopThread::Stop() {
  // A second call, such as the destructor's after an explicit Stop, finds nothing to join.
  if (!thread.joinable()) return;
  stop.Set();
  thread.join();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

CIPCData NamedValue(const char* name, int value) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  writer.Write(value);
  return data;
}

CIPCData Echo(int payload) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("echo");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(payload), 0x33);
  writer.Write(bytes.data(), payload);
  return data;
}

CIPCData CCountingHandler::OnReceive(const CIPCData& message) {
  IPC::CReader reader(message);
  const char* name = nullptr;
  int value = 0;
  if (!reader.Read(name)) return CIPCData(nullptr);
  if (std::string(name) == "echo") return message;
  // Even "count" needs a number after its name, which is why QueryCount sends a 0.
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
    // For 0, 1, 3 the third finds handled at 2, so inOrder turns false and stays so.
    inOrder = inOrder && value == handled;
    onLoopThread = onLoopThread && platform::GetCurrentThreadId() == loopThread;
    ++handled;
  }
  return CIPCData(nullptr);
}

// loop is declared after channel and so destroyed first: teardown has unregistered and the thread
// has ended before channel goes.
CEndpointThread::CEndpointThread(unsigned int id, CCountingHandler& handler)
    : loop(
          [this, id, &handler] {
            handler.loopThread = platform::GetCurrentThreadId();
            registered = channel.Register(id, &handler);
          },
          [this] { channel.Unregister(); }) {}

bool QueryCount(CIPCChannel& channel, unsigned int id, Count& count) {
  CIPCData reply;
  if (!channel.Send(id, NamedValue("count", 0), reply, 10000)) return false;
  IPC::CReader reader(reply);
  return reader.Read(count.handled) && reader.Read(count.inOrder) &&
         reader.Read(count.onLoopThread) && reader.EndOfData();
}

}  // namespace ipc_test
