#include "receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "socket_io.h"

namespace ipc_detail {
namespace {
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// Bytes taken from one connection before the others get their turn.
constexpr std::size_t READ_BUDGET = 1024 * 1024;
}  // namespace

CReceiver::CReceiver(CUniqueFd listener, CInbox& inbox)
    : listener(std::move(listener)), inbox(inbox) {}

CReceiver::~CReceiver() { Stop(); }

bool CReceiver::Start() {
  stopFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stopFd.Valid()) return false;
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CReceiver::Stop() {
  if (thread.joinable()) {
    std::uint64_t one = 1;
    while (::write(stopFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread.join();
  }
  for (auto& connection : connections) connection->Shutdown();
  connections.clear();
  listener.Reset();
}

void CReceiver::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stopFd.Get(), POLLIN, 0});
    fds.push_back({listener.Get(), POLLIN, 0});
    for (auto& connection : connections) fds.push_back({connection->Fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    // Walk backwards so that closing a connection leaves the indexes still to visit intact.
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (fds[i + 2].revents == 0) continue;
      if (!ReadFrom(connections[i])) Close(i);
    }
    if (fds[1].revents != 0) AcceptAll();
  }
}

void CReceiver::AcceptAll() {
  for (;;) {
    CUniqueFd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: no more waiting; anything else: try again on the next wake-up
    }
    // Another user's process gets nothing: closed before a byte is read.
    if (!IsPeerSameUser(fd.Get())) continue;
    try {
      connections.push_back(std::make_shared<CInboundConnection>(std::move(fd)));
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

bool CReceiver::ReadFrom(const std::shared_ptr<CInboundConnection>& connection) {
  try {
    return ReadAvailable(connection);
  } catch (const std::bad_alloc&) {
    return false;  // a message too large for this process's memory ends its connection
  }
}

bool CReceiver::ReadAvailable(const std::shared_ptr<CInboundConnection>& connection) {
  CFrameReader& reader = connection->Reader();
  std::size_t budget = READ_BUDGET;
  while (budget > 0) {
    ssize_t n = ::recv(connection->Fd(), reader.PrepareSpace(RECEIVE_CHUNK), RECEIVE_CHUNK, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0) return false;  // closed; a frame cut short with it is dropped
    reader.Commit(static_cast<std::size_t>(n));
    budget -= std::min(budget, static_cast<std::size_t>(n));
    for (;;) {
      Incoming message;
      auto result = reader.Next(message.frame);
      if (result == CFrameReader::Result::NEED_MORE) break;
      if (result == CFrameReader::Result::MALFORMED) return false;
      // Replies only ever travel on the sender's own connection.
      if ((message.frame.flags & FLAG_IS_REPLY) != 0) return false;
      message.connection = connection;
      if (!inbox.Push(std::move(message))) return false;
    }
  }
  return true;
}

void CReceiver::Close(std::size_t index) {
  connections[index]->Shutdown();
  connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace ipc_detail
