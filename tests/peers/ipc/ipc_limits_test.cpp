// A peer of the same user that misbehaves costs the endpoint little: it cannot hold up the
// thread that handles messages, nor use up the endpoint's connections, memory or descriptors.
// The limits are set small for the server peer through its command line.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "channel_limits.h"
#include "frame.h"
#include "ipc/ipc_channel.h"
#include "ipc_test_support.h"
#include "item_format.h"

namespace {

using namespace ipc_test;

// A plain blocking socket to an endpoint; sends give up after 10 s rather than hang a test.
int Connect(unsigned int id) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = EndpointDir() + "/" + std::to_string(id) + ".sock";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads and throws away what arrives until the other end closes; false when it has not within
// timeoutMs of silence.
bool DrainedToClose(int fd, int timeoutMs) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
}

// Whether the other end has closed already (looked at without waiting).
bool ClosedNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

bool ServerAnswers(unsigned int id) {
  return WaitUntil(
      [&] {
        CIPCChannel channel;
        ServerStats stats;
        return QueryStats(channel, id, stats);
      },
      10000);
}

class CFds {
 public:
  ~CFds() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
};

TEST(IpcLimits, PeersThatNeverReadTheirRepliesDoNotHoldUpTheEndpoint) {
  unsigned int id = NextId();
  auto server = StartServer(id, {"reply-backlog=65536"});
  ASSERT_TRUE(server);
  constexpr int FLOODERS = 10;
  constexpr int FRAMES = 5000;
  CFds flooders;
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < FRAMES; ++i) {
    auto frame = ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, i + 1, 0, Echo(100));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  for (int n = 0; n < FLOODERS; ++n) {
    int fd = Connect(id);
    ASSERT_GE(fd, 0);
    flooders.fds.push_back(fd);
    // Cut short once the server drops the connection.
    ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
  }

  // Every other peer is still served, at once rather than after each flooder's time-out.
  CIPCChannel channel;
  ServerStats stats;
  ASSERT_TRUE(QueryStats(channel, id, stats));
  EXPECT_GT(stats.handled, 0);
  // Each flooder was dropped: its connection ends after the replies that fitted.
  for (int fd : flooders.fds) EXPECT_TRUE(DrainedToClose(fd, 5000));
  EXPECT_TRUE(CIPCChannel::IsExist(id, nullptr));
}

// Sends a "stats" request on a plain socket.
bool AskStats(int fd, std::uint32_t requestId) {
  CIPCData stats;
  IPC::CWriter(stats).Write("stats");
  auto frame = ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, requestId, 0, stats);
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}

// Whether the reply to requestId comes on a plain socket within 10 s.
bool ReplyCameOn(int fd, std::uint32_t requestId) {
  ipc_detail::CFrameReader reader;
  for (;;) {
    ipc_detail::Frame reply;
    if (reader.Next(reply) == ipc_detail::CFrameReader::Result::FRAME) {
      return reply.requestId == requestId;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = ::recv(fd, reader.PrepareSpace(4096), 4096, 0);
    if (n <= 0) return false;
    reader.Commit(static_cast<std::size_t>(n));
  }
}

TEST(IpcLimits, AConnectionPastTheCapWaitsForAPlaceAndIdleOnesStay) {
  unsigned int id = NextId();
  auto server = StartServer(id, {"max-connections=3"});
  ASSERT_TRUE(server);
  CFds idle;
  for (int n = 0; n < 3; ++n) {
    idle.fds.push_back(Connect(id));
    ASSERT_GE(idle.fds.back(), 0);
  }
  CFds extra;
  extra.fds.push_back(Connect(id));
  ASSERT_GE(extra.fds[0], 0);
  // Its request waits with it in the listener's queue, unread but not thrown away.
  ASSERT_TRUE(AskStats(extra.fds[0], 7));
  for (int fd : idle.fds) EXPECT_FALSE(ClosedNow(fd));

  // A freed place is taken by the connection that waited.
  ::close(idle.fds.front());
  idle.fds.erase(idle.fds.begin());
  EXPECT_TRUE(ReplyCameOn(extra.fds[0], 7));
  for (int fd : idle.fds) EXPECT_TRUE(AskStats(fd, 8) && ReplyCameOn(fd, 8));
}

TEST(IpcLimits, OneProcessHoldingManyIdleConnectionsDoesNotLockOutAnother) {
  // With the endpoint's own limits: a process that opens more connections than the endpoint
  // keeps gets its share of the places, and another process is still served.
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  const int hogged = static_cast<int>(ipc_detail::ChannelLimits().maxConnections) + 6;
  CPeerProcess hog({"hold", std::to_string(id), std::to_string(hogged)});
  ASSERT_EQ(hog.ReadLine(10000), "held");
  CIPCChannel channel;
  ServerStats stats;
  EXPECT_TRUE(QueryStats(channel, id, stats)) << CIPCChannel::LastFailure();
}

TEST(IpcLimits, APartFrameThatStallsIsClosedAndAnIdleConnectionIsNot) {
  unsigned int id = NextId();
  auto server = StartServer(id, {"partial-timeout-ms=100"});
  ASSERT_TRUE(server);
  auto frame = ipc_detail::EncodeFrame(0, 1, 0, Echo(1000));
  CFds fds;
  int whole = Connect(id);
  int part = Connect(id);
  fds.fds = {whole, part};
  ASSERT_GE(whole, 0);
  ASSERT_GE(part, 0);
  ASSERT_EQ(::send(whole, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  ASSERT_EQ(::send(part, frame.data(), frame.size() / 2, MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size() / 2));
  EXPECT_TRUE(DrainedToClose(part, 5000));
  EXPECT_FALSE(ClosedNow(whole));
  EXPECT_TRUE(ServerAnswers(id));
}

TEST(IpcLimits, OutOfDescriptorsTheEndpointTurnsConnectionsAwayAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's checks open pipes of their own, and stop a process that has none left.
  GTEST_SKIP() << "runs out of descriptors, which the sanitizers' own checks need";
#endif
  unsigned int id = NextId();
  auto server = StartServer(id, {"fd-room=2"});
  ASSERT_TRUE(server);
  CFds fds;
  for (int n = 0; n < 6; ++n) {
    fds.fds.push_back(Connect(id));
    ASSERT_GE(fds.fds.back(), 0);
  }
  // Those that found no descriptor are closed at once instead of waiting in the listener's
  // queue, which would keep the receive thread spinning.
  bool someTurnedAway = WaitUntil(
      [&] {
        for (int fd : fds.fds) {
          if (ClosedNow(fd)) return true;
        }
        return false;
      },
      5000);
  EXPECT_TRUE(someTurnedAway);
  for (int fd : fds.fds) ::close(fd);
  fds.fds.clear();
  EXPECT_TRUE(ServerAnswers(id));
}

// Fills this process's descriptor table for the life of the object.
class CDescriptorsUsedUp {
 public:
  CDescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      int fd = ::dup(STDERR_FILENO);
      if (fd < 0) break;
      held.push_back(fd);
    }
  }
  ~CDescriptorsUsedUp() {
    for (int fd : held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
  }

 private:
  rlimit saved;
  std::vector<int> held;
};

TEST(IpcLimits, WithoutADescriptorIsExistStillFindsALiveEndpoint) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  unsigned int never = NextId();
  ::unlink((EndpointDir() + "/" + std::to_string(never) + ".sock").c_str());
  bool live;
  bool absent;
  {
    CDescriptorsUsedUp full;
    live = CIPCChannel::IsExist(id, nullptr);
    absent = CIPCChannel::IsExist(never, nullptr);
  }
  EXPECT_TRUE(live);
  // No socket file is a sure answer even so.
  EXPECT_FALSE(absent);
}

}  // namespace
