// The listening socket of a registered endpoint.
#pragma once

#include "stream.h"
#include "unique_fd.h"

namespace ipc_detail {

class CWaitSet;

enum class AcceptResult { ACCEPTED, NONE, SHORT_OF_RESOURCES };

class CListener {
 public:
  CListener() = default;
  explicit CListener(CUniqueFd fd) : fd(std::move(fd)) {}

  // On the receive thread before its first wait. False when it cannot serve.
  bool Start(CWaitSet& waitSet);
  // The next waiting connection. SHORT_OF_RESOURCES: none could be taken for want of
  // descriptors or memory, and one waits.
  AcceptResult Accept(CStream& stream);
  // With the spare descriptor given back, takes the waiting connection and closes it, which
  // tells its sender at once.
  void Shed();
  void Close();

  int Fd() const { return fd.Get(); }

 private:
  CUniqueFd fd;
  CUniqueFd spareFd;  // held back for taking a connection while descriptors run out
};

}  // namespace ipc_detail
