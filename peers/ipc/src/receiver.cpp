#include "receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace ipc_detail {
namespace {
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// Bytes taken from one connection before the others get their turn.
constexpr std::size_t READ_BUDGET = 1024 * 1024;
// How long the listener is left alone when a connection cannot be taken for want of
// descriptors or memory: long enough not to spin, short enough to serve soon after.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);

CUniqueFd OpenSpare() { return CUniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

CReceiver::CReceiver(CUniqueFd listener, CInbox& inbox, const ChannelLimits& limits)
    : listener(std::move(listener)), inbox(inbox), limits(limits) {}

CReceiver::~CReceiver() { Stop(); }

bool CReceiver::Start() {
  eventFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!eventFd.Valid()) return false;
  spareFd = OpenSpare();
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CReceiver::Stop() {
  if (thread.joinable()) {
    stopping = true;
    Wake();
    thread.join();
  }
  for (auto& peer : peers) peer.connection->Shutdown();
  peers.clear();
  listener.Reset();
}

void CReceiver::Wake() {
  std::uint64_t one = 1;
  while (::write(eventFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CReceiver::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    Clock::time_point now = Clock::now();
    Clock::time_point wakeAt = Clock::time_point::max();
    // Walk backwards so that closing a connection leaves the indexes still to visit intact.
    for (std::size_t i = peers.size(); i-- > 0;) {
      Peer& peer = peers[i];
      bool keep = WriteReplies(*peer.connection);
      if (keep && peer.connection->Reader().HasPartialFrame()) {
        Clock::time_point expires = peer.lastByte + limits.partialFrameTimeout;
        keep = now < expires;
        wakeAt = std::min(wakeAt, expires);
      }
      if (!keep) Close(i);
    }
    bool listening = now >= acceptPausedUntil;
    if (!listening) wakeAt = std::min(wakeAt, acceptPausedUntil);

    fds.clear();
    fds.push_back({eventFd.Get(), POLLIN, 0});
    fds.push_back({listening ? listener.Get() : -1, POLLIN, 0});  // -1: not watched
    for (auto& peer : peers) {
      short events = POLLIN;
      if (peer.connection->Replies().Writing()) events |= POLLOUT;
      fds.push_back({peer.connection->Fd(), events, 0});
    }
    if (::poll(fds.data(), fds.size(), PollTimeoutMs(now, wakeAt)) < 0) {
      // Short of memory: the endpoint must not end for it; look again in a moment.
      if (errno != EINTR) ::poll(nullptr, 0, 10);
      continue;
    }
    if (fds[0].revents != 0) {
      std::uint64_t count;
      while (::read(eventFd.Get(), &count, sizeof count) < 0 && errno == EINTR) {
      }
      if (stopping) return;
    }
    now = Clock::now();
    for (std::size_t i = peers.size(); i-- > 0;) {
      // Room to write is taken care of at the top of the loop.
      if ((fds[i + 2].revents & ~POLLOUT) == 0) continue;
      if (!ReadFrom(peers[i], now)) Close(i);
    }
    if (fds[1].revents != 0) AcceptAll(now);
  }
}

void CReceiver::AcceptAll(Clock::time_point now) {
  for (;;) {
    CUniqueFd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors or memory: the listener would stay ready and the thread spin.
      ShedOne(now);
      return;
    }
    // Another user's process gets nothing: closed before a byte is read. So does one connection
    // too many, so that idle connections cannot use up the process's descriptors.
    if (!IsPeerSameUser(fd.Get()) || peers.size() >= limits.maxConnections) continue;
    try {
      peers.push_back({std::make_shared<CInboundConnection>(std::move(fd), limits.maxReplyBacklog),
                       now});
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void CReceiver::ShedOne(Clock::time_point now) {
  // With the spare descriptor given back, the waiting connection can be taken and closed, which
  // tells its sender at once; then the listener rests a moment in case descriptors stay short.
  if (spareFd.Valid()) {
    spareFd.Reset();
    CUniqueFd taken(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    taken.Reset();
    spareFd = OpenSpare();
  }
  acceptPausedUntil = now + ACCEPT_PAUSE;
}

bool CReceiver::ReadFrom(Peer& peer, Clock::time_point now) {
  try {
    return ReadAvailable(peer, now);
  } catch (const std::bad_alloc&) {
    return false;  // a message too large for this process's memory ends its connection
  }
}

bool CReceiver::ReadAvailable(Peer& peer, Clock::time_point now) {
  const auto& connection = peer.connection;
  CFrameReader& reader = connection->Reader();
  std::size_t budget = READ_BUDGET;
  while (budget > 0) {
    ssize_t n = ::recv(connection->Fd(), reader.PrepareSpace(RECEIVE_CHUNK), RECEIVE_CHUNK, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0) return false;  // closed; a frame cut short with it is dropped
    peer.lastByte = now;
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

bool CReceiver::WriteReplies(CInboundConnection& connection) {
  if (connection.Replies().Closed()) return false;  // dropped for not reading its replies
  Clock::time_point unused = Clock::time_point::max();
  if (!connection.Replies().Due(Clock::time_point::max(), unused)) return true;
  return connection.Replies().WriteTo(connection.Fd()) != COutbox::Written::BROKEN;
}

void CReceiver::Close(std::size_t index) {
  peers[index].connection->Shutdown();
  peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace ipc_detail
