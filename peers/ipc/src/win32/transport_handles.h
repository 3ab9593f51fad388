// What the transport's objects hold on Windows (named pipes); stream.h, listener.h, wait_set.h
// and endpoint_claim.h declare the objects once for both systems.
#pragma once

#include <memory>
#include <vector>

#include "unique_handle.h"

namespace ipc_detail {

class CStream;
class CPipeStream;    // stream_win32.cpp: a pipe end and its overlapped read and write
class CPipeListener;  // listener_win32.cpp: the pipe instances that wait for clients

// On the heap: the system writes to their OVERLAPPED records.
using StreamHandle = std::unique_ptr<CPipeStream>;
using ListenerHandle = std::unique_ptr<CPipeListener>;

struct WaitSetHandle {
  CUniqueHandle port;  // an I/O completion port
  std::vector<CStream*> watched;
  bool readyNow = false;
};

// The registration lock.
struct ClaimHandle {
  CUniqueHandle lock;
};

}  // namespace ipc_detail
