// Messages between the processes of one user. Endpoints are numbers (nonzero); a process
// registers at most one endpoint per channel object and may send to any endpoint.
//
// Transport: a local stream socket per endpoint in a folder private to the user (on Windows, a
// named pipe per endpoint named with the user's SID); connections from other users are refused.
// Messages from one sender to one endpoint arrive in order.
#pragma once

#include <memory>
#include <string>

#include "ipc/ipc_data.h"
#include "ipc/ipc_handler.h"
#include "ipc/ipc_reader.h"
#include "ipc/ipc_writer.h"

class CIPCChannel {
 public:
  CIPCChannel();
  // Unregisters (see Unregister for the thread rule), writes what is still queued for at most
  // 5 seconds, and closes every connection.
  ~CIPCChannel();
  CIPCChannel(const CIPCChannel&) = delete;
  CIPCChannel& operator=(const CIPCChannel&) = delete;

  // Claims endpoint id for this process and delivers every message sent to it to handler, on
  // the calling thread, through that thread's message loop (a message-only window of the
  // calling thread). False when id is 0, handler is null, the channel is registered already, or
  // another live process holds the id. The handler must outlive the registration.
  bool Register(unsigned int id, IIPCHandler* handler);

  // On the registering thread: stops delivery. No handler call happens after it returns;
  // messages that arrived but were not yet handled are dropped. May be called from inside the
  // handler. Does nothing when not registered.
  void Unregister();

  // Any thread. Sends data to endpoint id without waiting for a reply, and without waiting for
  // the endpoint to read: the message is encoded into the connection's queue during the call
  // (the caller may destroy data right after) and written by the library's I/O thread. False
  // when the endpoint does not exist or is too busy to take a connection, or when it fell so
  // far behind in reading that its connection was dropped. True means queued, not read: a
  // caller that must know the endpoint took the message uses Send, whose reply says so.
  bool Post(unsigned int id, const CIPCData& data);

  // Any thread. Sends data and waits up to timeoutMs for the handler's reply. False on timeout,
  // when the endpoint does not exist or the connection broke. Never call it for this channel's
  // own endpoint from the registering thread: the handler cannot run while that thread waits.
  bool Send(unsigned int id, const CIPCData& data, CIPCData& reply, unsigned int timeoutMs);

  // Whether a live process has registered endpoint id. Does not block. When out is not null it
  // receives the process id of the endpoint's process (0 when the endpoint exists but is too
  // busy to say).
  static bool IsExist(unsigned int id, unsigned long* out);

  // Why the last call of this thread on any channel failed, for a person to read: it names the
  // endpoint folder, socket path or endpoint and what is wrong with it. Empty after a call that
  // succeeded. Register's text tells a taken id ("... is held by another process") from a folder
  // or path that cannot be used.
  static std::string LastFailure();

 private:
  class CImpl;
  std::unique_ptr<CImpl> impl;
};
