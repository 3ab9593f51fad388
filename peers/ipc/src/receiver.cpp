#include "receiver.h"

#include <algorithm>
#include <system_error>

namespace ipc_detail {
namespace {
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// Bytes taken from one connection before the others get their turn.
constexpr std::size_t READ_BUDGET = 1024 * 1024;
// How long the listener is left alone when a connection cannot be taken for want of
// descriptors or memory: long enough not to spin, short enough to serve soon after.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
}  // namespace

CReceiver::CReceiver(CListener listener, CInbox& inbox, const ChannelLimits& limits)
    : listener(std::move(listener)), inbox(inbox), limits(limits) {}

CReceiver::~CReceiver() { Stop(); }

bool CReceiver::Start() {
  if (!waitSet.Open() || !listener.Start(waitSet)) return false;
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
  listener.Close();
}

void CReceiver::Wake() { waitSet.Signal(); }

void CReceiver::Run() {
  std::vector<std::size_t> slots;
  for (;;) {
    Clock::time_point now = Clock::now();
    Clock::time_point wakeAt = Clock::time_point::max();
    // Walk backwards so that closing a connection leaves the indexes still to visit intact.
    for (std::size_t i = peers.size(); i-- > 0;) {
      Peer& peer = peers[i];
      bool keep = WriteReplies(*peer.connection);
      if (keep && peer.connection->Reader().HasPartialFrame()) {
        Clock::time_point expires = peer.frameStart + limits.partialFrameTimeout;
        keep = now < expires;
        wakeAt = std::min(wakeAt, expires);
      }
      if (!keep) Close(i);
    }
    // While every place is taken, newcomers wait in the listener's queue (their senders' bytes
    // wait with them) until a connection ends; none is taken only to be closed unread.
    bool room = peers.size() < limits.maxConnections;
    bool listening = room && now >= acceptPausedUntil;
    if (room && !listening) wakeAt = std::min(wakeAt, acceptPausedUntil);

    waitSet.Clear();
    waitSet.WatchListener(listener, listening);
    slots.clear();
    for (auto& peer : peers) {
      CInboundConnection& connection = *peer.connection;
      slots.push_back(waitSet.Watch(connection.Stream(), true, connection.Replies().Writing()));
    }
    if (!waitSet.Wait(PollTimeoutMs(now, wakeAt))) continue;
    if (stopping) return;
    now = Clock::now();
    for (std::size_t i = peers.size(); i-- > 0;) {
      // Room to write is taken care of at the top of the loop.
      if (!waitSet.Readable(slots[i])) continue;
      if (!ReadFrom(peers[i], now)) Close(i);
    }
    if (listening && waitSet.ListenerReady()) AcceptAll(now);
  }
}

void CReceiver::AcceptAll(Clock::time_point now) {
  while (peers.size() < limits.maxConnections) {
    CStream stream;
    switch (listener.Accept(stream)) {
      case AcceptResult::ACCEPTED:
        break;
      case AcceptResult::NONE:
        return;
      case AcceptResult::SHORT_OF_RESOURCES:
        ShedOne(now);
        return;
    }
    // Another user's process gets nothing: closed before a byte is read. So does a process that
    // holds its share of the places already, so that one peer's idle connections cannot lock
    // every other client out.
    unsigned long process = 0;
    if (!stream.PeerIsSameUser(&process)) continue;
    if (ConnectionsOf(process) >= limits.maxConnectionsPerProcess) continue;
    try {
      peers.push_back(
          {std::make_shared<CInboundConnection>(std::move(stream), limits.maxReplyBacklog),
           process, now});
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

std::size_t CReceiver::ConnectionsOf(unsigned long process) const {
  return static_cast<std::size_t>(std::count_if(
      peers.begin(), peers.end(), [process](const Peer& peer) { return peer.process == process; }));
}

void CReceiver::ShedOne(Clock::time_point now) {
  // The waiting connection is taken and closed, which tells its sender at once; then the
  // listener rests a moment in case descriptors stay short.
  listener.Shed();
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
    // Whether the bytes about to come continue a frame already under way.
    bool sameFrame = reader.HasPartialFrame();
    std::size_t n = 0;
    switch (connection->Stream().Receive(reader.PrepareSpace(RECEIVE_CHUNK), RECEIVE_CHUNK, n)) {
      case IoStatus::DONE:
        break;
      case IoStatus::WOULD_BLOCK:
        return true;
      case IoStatus::CLOSED:
        return false;  // a frame cut short with it is dropped
    }
    reader.Commit(n);
    budget -= std::min(budget, n);
    for (;;) {
      Incoming message;
      auto result = reader.Next(message.frame);
      if (result == CFrameReader::Result::NEED_MORE) break;
      if (result == CFrameReader::Result::MALFORMED) return false;
      sameFrame = false;
      // Replies only ever travel on the sender's own connection.
      if ((message.frame.flags & FLAG_IS_REPLY) != 0) return false;
      message.connection = connection;
      if (!inbox.Push(std::move(message))) return false;
    }
    if (!sameFrame) peer.frameStart = now;  // the next frame began in these bytes
  }
  return true;
}

bool CReceiver::WriteReplies(CInboundConnection& connection) {
  if (connection.Replies().Closed()) return false;  // dropped for not reading its replies
  Clock::time_point unused = Clock::time_point::max();
  if (!connection.Replies().Due(Clock::time_point::max(), unused)) return true;
  return connection.Replies().WriteTo(connection.Stream()) != COutbox::Written::BROKEN;
}

void CReceiver::Close(std::size_t index) {
  peers[index].connection->Shutdown();
  peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace ipc_detail
