// The receive thread of a registered endpoint: accepts connections (only from processes of the
// same user), cuts frames out of what arrives and hands each message to the inbox. A connection
// that sends anything malformed is closed; the others go on.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "inbound_connection.h"
#include "inbox.h"
#include "unique_fd.h"

namespace ipc_detail {

class CReceiver {
 public:
  CReceiver(CUniqueFd listener, CInbox& inbox);
  ~CReceiver();
  CReceiver(const CReceiver&) = delete;
  CReceiver& operator=(const CReceiver&) = delete;

  bool Start();
  // Ends the thread and every connection; the listener is closed. Idempotent.
  void Stop();

 private:
  void Run();
  void AcceptAll();
  // False when the connection must be closed.
  bool ReadFrom(const std::shared_ptr<CInboundConnection>& connection);
  bool ReadAvailable(const std::shared_ptr<CInboundConnection>& connection);
  void Close(std::size_t index);

  CUniqueFd listener;
  CUniqueFd stopFd;  // eventfd: readable once Stop is called
  CInbox& inbox;
  std::vector<std::shared_ptr<CInboundConnection>> connections;
  std::thread thread;
};

}  // namespace ipc_detail
