// The channel against raw local sockets and the endpoint folder: malformed frames, another
// user's process, a folder that is not private. The peer executable plays the endpoint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frame.h"
#include "ipc/ipc_channel.h"
#include "ipc_test_messages.h"
#include "ipc_test_support.h"
#include "item_format.h"
#include "platform/message_loop.h"

namespace {

using namespace ipc_test;
using ipc_detail::CDataAccess;

CIPCData Message(const char* name, int value) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write(name);
  writer.Write(value);
  return data;
}

std::string SocketFile(unsigned int id) { return EndpointDir() + "/" + std::to_string(id) + ".sock"; }

sockaddr_un AddressOf(unsigned int id) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = SocketFile(id);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A plain socket to an endpoint, for the tests that must send what the library never would.
// Allocates nothing, so a forked child may call it.
int RawConnect(const sockaddr_un& address) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the other end closes the connection within timeoutMs, with no byte sent to us.
bool ClosedWithoutAnswer(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A malformed frame on one connection closes that connection only.
struct BadStream {
  const char* name;
  std::vector<std::uint8_t> (*bytes)();
  bool expectClose;  // false: the stream is cut short by us, nothing to wait for
};

std::vector<std::uint8_t> Valid(const char* name, int value) {
  return ipc_detail::EncodeFrame(0, 1, 0, Message(name, value));
}

const BadStream BAD_STREAMS[] = {
    {"bad_magic", [] { auto f = Valid("seq", 0); f[1] = 'X'; return f; }, true},
    {"absurd_length",
     [] { auto f = Valid("seq", 0); ipc_detail::StoreLE32(&f[16], 0x7FFFFFFC); return f; }, true},
    {"just_over_the_size_limit",
     [] {
       auto f = Valid("seq", 0);
       ipc_detail::StoreLE32(&f[16], static_cast<std::uint32_t>(ipc_detail::MAX_BODY_SIZE + 4));
       return f;
     },
     true},
    {"unknown_item_type",
     [] { auto f = Valid("seq", 0); f[ipc_detail::FRAME_HEADER_SIZE] = 0x42; return f; }, true},
    {"reply_to_nobody",
     [] { auto f = Valid("seq", 0); f[6] = ipc_detail::FLAG_IS_REPLY; return f; }, true},
    {"garbage", [] { return std::vector<std::uint8_t>(100, 0xEE); }, true},
    {"truncated", [] { auto f = Valid("seq", 0); f.resize(f.size() - 3); return f; }, false},
    {"header_only", [] { auto f = Valid("seq", 0); f.resize(10); return f; }, false},
};

TEST(IpcChannel, MalformedFramesDropOnlyTheirConnection) {
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  CIPCChannel channel;
  int seq = 0;
  ASSERT_TRUE(channel.Post(id, Message("seq", seq++)));
  for (const BadStream& bad : BAD_STREAMS) {
    SCOPED_TRACE(bad.name);
    int fd = RawConnect(AddressOf(id));
    ASSERT_GE(fd, 0);
    auto bytes = bad.bytes();
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    if (bad.expectClose) {
      EXPECT_TRUE(ClosedWithoutAnswer(fd, 3000));
    }
    ::close(fd);
    ASSERT_TRUE(channel.Post(id, Message("seq", seq++)));
  }
  ServerStats stats;
  ASSERT_TRUE(QueryStats(channel, id, stats));
  EXPECT_EQ(stats.handled, seq);
  EXPECT_EQ(stats.inOrder, 1);
  EXPECT_TRUE(CIPCChannel::IsExist(id, nullptr));
}

// Runs in a forked child as "nobody": tries to reach the endpoint and reports what it got.
// 0: refused or closed without an answer; 1: an answer came; 2: could not become nobody.
int TryAsNobody(const sockaddr_un& address, const std::vector<std::uint8_t>& frame) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
  int fd = RawConnect(address);
  if (fd < 0) return 0;
  ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  return ClosedWithoutAnswer(fd, 3000) ? 0 : 1;
}

int RunAsNobody(unsigned int id, const std::vector<std::uint8_t>& frame) {
  sockaddr_un address = AddressOf(id);
  pid_t child = ::fork();
  if (child == 0) ::_exit(TryAsNobody(address, frame));
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IpcChannel, AnotherUsersProcessGetsNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a child as another user";
  }
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  auto echo = ipc_detail::EncodeFrame(ipc_detail::FLAG_WANTS_REPLY, 9, 0, Message("echo", 1));

  // The private folder alone keeps the other user out.
  EXPECT_EQ(RunAsNobody(id, echo), 0);

  // Opened up, the socket can be reached, and then the credential check turns the peer away.
  std::string dir = EndpointDir();
  ASSERT_EQ(::chmod(RuntimeDir().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(SocketFile(id).c_str(), 0777), 0);
  EXPECT_EQ(RunAsNobody(id, echo), 0);
  ::chmod(dir.c_str(), 0700);
  ::chmod(RuntimeDir().c_str(), 0700);

  CIPCChannel channel;
  ServerStats stats;
  ASSERT_TRUE(QueryStats(channel, id, stats));
  EXPECT_EQ(stats.handled, 0);
}

TEST(IpcChannel, AFolderThatIsNotPrivateIsNotUsed) {
  // Loosened rights make the folder unusable for every operation until they are restored.
  unsigned int id = NextId();
  auto server = StartServer(id);
  ASSERT_TRUE(server);
  std::string dir = EndpointDir();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  CIPCChannel channel;
  CItemCollector collector;
  EXPECT_FALSE(CIPCChannel::IsExist(id, nullptr));
  EXPECT_FALSE(channel.Post(id, Message("seq", 0)));
  EXPECT_FALSE(channel.Register(NextId(), &collector));
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_TRUE(CIPCChannel::IsExist(id, nullptr));
}

}  // namespace
