// Endpoints for the cases that run within the test process on every system: private ids, a
// thread that runs a message loop, a counting handler, and a thread that registers one.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ipc/ipc_channel.h"
#include "platform/event.h"
#include "platform/message_loop.h"
#include "platform/types.h"

namespace ipc_test {

// An endpoint id no other test of this process uses, among endpoints private to the test run.
unsigned int LocalEndpointId();

// A thread that runs a message loop until Stop. setup and teardown run on it.
class CLoopThread {
 public:
  CLoopThread(std::function<void()> setup, std::function<void()> teardown);
  ~CLoopThread();
  void Stop();
  DWORD ThreadId() const { return threadId; }

 private:
  platform::CEvent stop{true, false};
  DWORD threadId = 0;
  std::thread thread;
};

// Polls pred every 2 ms until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

// A message of a name and a 32-bit integer.
CIPCData NamedValue(const char* name, int value);

// Counts "seq" messages and whether they came in order on the registering thread; answers
// "count" with the count and "echo" with the message itself.
class CCountingHandler : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData& message) override;
  std::atomic<int> handled{0};
  bool inOrder = true;
  bool onLoopThread = true;
  DWORD loopThread = 0;
};

// A thread that registers id, runs a message loop until destroyed, and unregisters. The
// channel takes the limits in force when this is made.
class CEndpointThread {
 public:
  CEndpointThread(unsigned int id, CCountingHandler& handler);
  bool registered = false;

 private:
  CIPCChannel channel;
  CLoopThread loop;
};

// An "echo" message with payload bytes.
CIPCData Echo(int payload);

// Keeps every message it receives, and the thread each came on.
class CItemCollector : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData& message) override {
    std::lock_guard lock(mutex);
    threads.push_back(platform::GetCurrentThreadId());
    received.push_back(message);
    return CIPCData(nullptr);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return received.size();
  }
  std::mutex mutex;
  std::vector<DWORD> threads;
  std::vector<CIPCData> received;
};

struct Count {
  int handled = -1;
  int inOrder = -1;
  int onLoopThread = -1;
};
// The "count" reply of a CCountingHandler.
bool QueryCount(CIPCChannel& channel, unsigned int id, Count& count);

}  // namespace ipc_test
