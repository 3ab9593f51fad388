// The client's side of the conversation: endpoint 1, the worker's process, and a message loop
// that receives the worker's reports.
#pragma once

#include <functional>
#include <string>

#include "ipc/ipc_channel.h"
#include "platform/message_loop_frame.h"
#include "platform/window_impl.h"
#include "protocol/ipc_protocol.h"

class CClientSession : public IIPCHandler {
 public:
  using ReportSink = std::function<void(const std::u16string& json)>;
  using FailReasonSink =
      std::function<void(const std::u16string& taskId, const std::u16string& reason)>;

  explicit CClientSession(std::u16string clientDir);
  ~CClientSession();

  // Claims endpoint 1; false when another client holds it.
  bool RegisterAsClient(ReportSink sink);
  bool IsRegistered() const { return registered; }
  // Set before RegisterAsClient; reasons that arrive without a sink are dropped.
  void SetFailReasonSink(FailReasonSink reasonSink) { failReasonSink = std::move(reasonSink); }

  // Starts the host from the client folder unless endpoint 4 exists, and waits for the worker
  // to register. Returns an empty string on success, else what went wrong.
  // Makes the user's data folders first, as the platform client does before it starts the
  // worker: the worker writes its settings and forwarding files there but creates no folder.
  std::string EnsureWorker(unsigned int timeoutMs);

  // Sends a command and waits until the worker has taken it (its handler answered); false, with
  // CIPCChannel::LastFailure() saying why, when it did not within 15 s.
  bool Send(const CIPCData& message);
  // Once registered as the client and the worker is there: asks the worker to say why tasks
  // fail. Until then, and for a process that does not hold endpoint 1, it sends none.
  bool AskForFailReasons();

  // Runs the message loop until Quit() or until the worker's endpoint disappears.
  // Returns true when Quit() ended it.
  bool RunUntilQuitOrWorkerGone();
  // Any thread.
  void Quit();

  CIPCData OnReceive(const CIPCData& message) override;

 private:
  class CSessionWindow;

  std::u16string clientDir;
  CIPCChannel channel;
  bool registered = false;
  ReportSink sink;
  FailReasonSink failReasonSink;
  std::unique_ptr<CSessionWindow> window;
};
