/*
 * Takes connections from a listening socket and keeps one spare descriptor for when the process
 * runs out of them. Start opens the spare; when Accept reports SHORT_OF_RESOURCES, Shed can spend
 * it to turn one waiting connection away.
 */
#include "listener.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace ipc_detail {
namespace {
CUniqueFd OpenSpare() { return CUniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }
}  // namespace

CListener::CListener() = default;
CListener::CListener(ListenerHandle handle) : handle(std::move(handle)) {}
CListener::CListener(CListener&&) noexcept = default;
CListener& CListener::operator=(CListener&&) noexcept = default;
CListener::~CListener() = default;

bool CListener::Start(CWaitSet&) {
  handle.spareFd = OpenSpare();
  return true;
}

AcceptResult CListener::Accept(CStream& stream) {
  for (;;) {
    CUniqueFd taken(::accept4(handle.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (taken.Valid()) {
      stream = CStream(std::move(taken));
      return AcceptResult::ACCEPTED;
    }
    // A connection aborted while it was queued says nothing about those behind it, so the next one
    // is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptResult::NONE;
    // Out of descriptors or memory: the listener would stay ready and the thread spin.
    return AcceptResult::SHORT_OF_RESOURCES;
  }
}

void CListener::Shed() {
  if (!handle.spareFd.Valid()) return;
  // Closing the spare frees a descriptor for accept4. If another thread takes it first, taken is
  // invalid and its Reset does nothing.
  handle.spareFd.Reset();
  CUniqueFd taken(::accept4(handle.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  taken.Reset();
  // If this open fails, the next Shed returns at once.
  handle.spareFd = OpenSpare();
}

void CListener::Close() {
  handle.fd.Reset();
  handle.spareFd.Reset();
}

}  // namespace ipc_detail
