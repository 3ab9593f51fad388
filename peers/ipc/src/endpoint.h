// A registered endpoint: the claim on its id, its listener and receive thread, and the
// message-only window on the registering thread through which each message is handed to the
// handler there.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "channel_limits.h"
#include "endpoint_claim.h"
#include "inbox.h"
#include "ipc/ipc_handler.h"
#include "platform/types.h"
#include "receiver.h"

namespace ipc_detail {

class CEndpoint : public std::enable_shared_from_this<CEndpoint> {
 public:
  // On the thread that runs the message loop. nullptr when the id is taken or any step fails.
  static std::shared_ptr<CEndpoint> Create(unsigned int id, IIPCHandler* handler,
                                           const ChannelLimits& limits);

  CEndpoint(unsigned int id, IIPCHandler* handler, const ChannelLimits& limits);
  ~CEndpoint();
  CEndpoint(const CEndpoint&) = delete;
  CEndpoint& operator=(const CEndpoint&) = delete;

  // On the registering thread: no handler call after it returns. Idempotent.
  void Close();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool Open();
  void Wake();
  void Deliver();

  unsigned int id;
  IIPCHandler* handler;  // null once closed
  ChannelLimits limits;
  CEndpointClaim claim;
  CInbox inbox;
  std::unique_ptr<CReceiver> receiver;
  std::atomic<HWND> window{nullptr};  // read by the receive thread to wake this one
};

}  // namespace ipc_detail
