/*
 * Opens the client end of an endpoint's pipe and turns each system error into one of the connect
 * results, leaving the reason as failure text. Both public functions build the pipe name and go
 * through ConnectPipe, which opens the pipe, checks the user behind the server process, ties the
 * handle to the caller's port and only then fills in the stream. A single attempt reports a busy
 * endpoint; the deadline variant tries again on that result alone.
 */
#include "connect.h"

#include <algorithm>
#include <string>

#include "failure.h"
#include "pipe_names.h"
#include "pipe_transport.h"
#include "system_error_text.h"
#include "user_sid.h"
#include "wait_set.h"

namespace ipc_detail {
namespace {

// Every instance of the pipe is taken: the endpoint is busy when it is registered, else the
// pipe is someone else's (any user may make one of the name once the endpoint is gone).
ConnectResult BusyOrAbsent(unsigned int id, const std::wstring& name) {
  switch (CheckClaim(id)) {
    case ClaimCheck::HELD:
      return ConnectResult::BUSY;
    case ClaimCheck::UNKNOWN:
      Fail("cannot check the lock of endpoint " + std::to_string(id) +
           ": this process is short of memory or handles");
      return ConnectResult::UNKNOWN;
    case ClaimCheck::NOT_HELD:
      break;
  }
  Fail("endpoint " + std::to_string(id) + " is not registered; " + Printable(name) +
       " is busy with another process");
  return ConnectResult::ABSENT;
}

// The stream and peerPid are written only on success, so after any other result the caller's
// values are unchanged.
ConnectResult ConnectPipe(unsigned int id, const std::wstring& name, CWaitSet* notify,
                          CStream& stream, unsigned long* peerPid) {
  // Identification only: a server that is not who it should be cannot act as this user.
  CUniqueHandle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                       SECURITY_IDENTIFICATION,
                                   nullptr));
  if (!pipe.Valid()) {
    // Read before anything else is called, since a later system call may overwrite it.
    DWORD error = ::GetLastError();
    // A busy pipe proves only that someone made one of this name, so the lock decides between BUSY
    // and ABSENT.
    if (error == ERROR_PIPE_BUSY) return BusyOrAbsent(id, name);
    if (IsShortOfResources(error)) {
      Fail("cannot connect to " + Printable(name) + ": " + SystemErrorText(error));
      return ConnectResult::UNKNOWN;
    }
    Fail("nothing listens on " + Printable(name) + ": " + SystemErrorText(error));
    return ConnectResult::ABSENT;
  }
  ULONG pid = 0;
  // The order matters: pid is set only if the first call succeeds. A server whose process id
  // cannot be read is refused like one of another user.
  if (!::GetNamedPipeServerProcessId(pipe.Get(), &pid) ||
      !ProcessRunsAs(pid, OwnUserSid().data())) {
    Fail("the listener on " + Printable(name) + " runs as another user");
    return ConnectResult::ABSENT;
  }
  // Tied before the stream exists, so that no operation on it can finish without reporting to the
  // port.
  if (notify != nullptr && !TieToPort(*notify, pipe.Get())) {
    DWORD error = ::GetLastError();
    Fail("cannot connect to " + Printable(name) + ": " + SystemErrorText(error));
    return IsShortOfResources(error) ? ConnectResult::UNKNOWN : ConnectResult::ABSENT;
  }
  if (peerPid != nullptr) *peerPid = pid;
  stream = PipeStream(std::move(pipe), false);
  return ConnectResult::CONNECTED;
}

}  // namespace

ConnectResult ConnectEndpoint(unsigned int id, CWaitSet* notify, CStream& stream,
                              unsigned long* peerPid) {
  std::wstring name = PipeName(id);
  // Caught here because opening a pipe without a name would fail as if the endpoint were absent,
  // while the result is really unknown.
  if (name.empty()) {
    Fail("the user's SID or this process's session cannot be read, so no endpoint can be named");
    return ConnectResult::UNKNOWN;
  }
  return ConnectPipe(id, name, notify, stream, peerPid);
}

bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet& notify,
                          CStream& stream) {
  std::wstring name = PipeName(id);
  if (name.empty()) {
    return Fail("the user's SID or this process's session cannot be read, so no endpoint can be "
                "named");
  }
  for (;;) {
    // At least one attempt is made, even when the deadline has already passed.
    switch (ConnectPipe(id, name, &notify, stream, nullptr)) {
      case ConnectResult::CONNECTED:
        return true;
      case ConnectResult::ABSENT:
      case ConnectResult::UNKNOWN:
        return false;
      case ConnectResult::BUSY: {
        // Rounded up, so 0.3 ms left counts as 1 and allows another try, where cutting it off
        // would give 0. The check below also keeps 0 from WaitNamedPipeW, which takes it as the
        // pipe's default timeout.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          return Fail("the endpoint at " + Printable(name) + " took no new connection in time");
        }
        // Returns when an instance listens again, or at once when the pipe is gone.
        ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::min<long long>(left, 50)));
        // The wait's result is not needed, as the next attempt finds out. With 120 ms left it
        // lasts at most 50, so an endpoint whose lock has gone is noticed before the deadline.
        break;
      }
    }
  }
}

}  // namespace ipc_detail
