#include "listener.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

namespace ipc_detail {
namespace {
CUniqueFd OpenSpare() { return CUniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }
}  // namespace

bool CListener::Start(CWaitSet&) {
  spareFd = OpenSpare();
  return true;
}

AcceptResult CListener::Accept(CStream& stream) {
  for (;;) {
    CUniqueFd taken(::accept4(fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (taken.Valid()) {
      stream = CStream(std::move(taken));
      return AcceptResult::ACCEPTED;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptResult::NONE;
    // Out of descriptors or memory: the listener would stay ready and the thread spin.
    return AcceptResult::SHORT_OF_RESOURCES;
  }
}

void CListener::Shed() {
  if (!spareFd.Valid()) return;
  spareFd.Reset();
  CUniqueFd taken(::accept4(fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  taken.Reset();
  spareFd = OpenSpare();
}

void CListener::Close() {
  fd.Reset();
  spareFd.Reset();
}

}  // namespace ipc_detail
