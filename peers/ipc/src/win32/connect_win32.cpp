#include "connect.h"

#include <algorithm>
#include <string>

#include "failure.h"
#include "pipe_names.h"
#include "system_error_text.h"
#include "user_sid.h"
#include "wait_set.h"

namespace ipc_detail {
namespace {

bool IsShortOfResources(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
         error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_TOO_MANY_OPEN_FILES ||
         error == ERROR_COMMITMENT_LIMIT;
}

ConnectResult ConnectPipe(const std::wstring& name, CWaitSet* notify, CStream& stream,
                          unsigned long* peerPid) {
  // Identification only: a server that is not who it should be cannot act as this user.
  CUniqueHandle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                       SECURITY_IDENTIFICATION,
                                   nullptr));
  if (!pipe.Valid()) {
    DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_BUSY) return ConnectResult::BUSY;
    if (IsShortOfResources(error)) {
      Fail("cannot connect to " + Printable(name) + ": " + SystemErrorText(error));
      return ConnectResult::UNKNOWN;
    }
    Fail("nothing listens on " + Printable(name) + ": " + SystemErrorText(error));
    return ConnectResult::ABSENT;
  }
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe.Get(), &pid) ||
      !ProcessRunsAs(pid, OwnUserSid().data())) {
    Fail("the listener on " + Printable(name) + " runs as another user");
    return ConnectResult::ABSENT;
  }
  if (notify != nullptr && !notify->Tie(pipe.Get())) {
    DWORD error = ::GetLastError();
    Fail("cannot connect to " + Printable(name) + ": " + SystemErrorText(error));
    return IsShortOfResources(error) ? ConnectResult::UNKNOWN : ConnectResult::ABSENT;
  }
  if (peerPid != nullptr) *peerPid = pid;
  stream = CStream(std::move(pipe), false);
  return ConnectResult::CONNECTED;
}

}  // namespace

ConnectResult ConnectEndpoint(unsigned int id, CWaitSet* notify, CStream& stream,
                              unsigned long* peerPid) {
  if (OwnUserSidText().empty()) {
    Fail("the user's SID cannot be read, so no endpoint can be named");
    return ConnectResult::UNKNOWN;
  }
  return ConnectPipe(PipeName(id), notify, stream, peerPid);
}

bool ConnectEndpointUntil(unsigned int id, Clock::time_point deadline, CWaitSet& notify,
                          CStream& stream) {
  if (OwnUserSidText().empty()) {
    return Fail("the user's SID cannot be read, so no endpoint can be named");
  }
  std::wstring name = PipeName(id);
  for (;;) {
    switch (ConnectPipe(name, &notify, stream, nullptr)) {
      case ConnectResult::CONNECTED:
        return true;
      case ConnectResult::ABSENT:
      case ConnectResult::UNKNOWN:
        return false;
      case ConnectResult::BUSY: {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          return Fail("the endpoint at " + Printable(name) + " took no new connection in time");
        }
        // Returns when an instance listens again, or at once when the pipe is gone.
        ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::min<long long>(left, 50)));
        break;
      }
    }
  }
}

}  // namespace ipc_detail
