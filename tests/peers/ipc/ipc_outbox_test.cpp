// The outgoing queue of one connection: a burst wakes the writer once and leaves in order, in
// as few writes as the socket takes; past its bound it refuses everything.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "outbox.h"
#include "stream.h"

namespace {

using ipc_detail::Clock;
using ipc_detail::COutbox;

class CSocketPair {
 public:
  CSocketPair() {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    writer = ipc_detail::CStream(ipc_detail::CUniqueFd(fds[0]));
  }
  // Closes the reading end only; writer closes the other, and closing it here too would close it
  // twice.
  ~CSocketPair() { ::close(fds[1]); }
  ipc_detail::CStream& Writer() { return writer; }
  // Everything that has arrived so far.
  std::vector<std::uint8_t> Drain() const {
    std::vector<std::uint8_t> all;
    std::uint8_t buffer[65536];
    for (;;) {
      // MSG_DONTWAIT makes an empty socket return -1 instead of blocking, which ends the loop just
      // as a closed one does.
      ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return all;
      all.insert(all.end(), buffer, buffer + n);
    }
  }

 private:
  int fds[2] = {-1, -1};
  ipc_detail::CStream writer;  // owns fds[0]
};

// Eight copies of the low byte of i, so bodies repeat after 256: Body(0) equals Body(256).
std::vector<std::uint8_t> Body(int i) {
  return std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(i));
}
const std::uint8_t HEADER[4] = {'h', 'e', 'a', 'd'};

TEST(IpcOutbox, ABurstWakesTheWriterOnceAndLeavesInOrder) {
  CSocketPair pair;
  COutbox box(1024 * 1024);
  std::vector<std::uint8_t> expected;
  int wakes = 0;
  for (int i = 0; i < 1000; ++i) {
    auto body = Body(i);
    // Adds 1 only for WAKE; the other 999 calls must leave the writer asleep.
    wakes += box.Add(HEADER, sizeof HEADER, body, false) == COutbox::Added::WAKE;
    expected.insert(expected.end(), HEADER, HEADER + sizeof HEADER);
    expected.insert(expected.end(), body.begin(), body.end());
  }
  EXPECT_EQ(wakes, 1);
  // Held back for more to join, until the delay has passed.
  Clock::time_point wakeAt = Clock::time_point::max();
  // The earliest possible time comes before any delay has ended, so the box is not due and must
  // set wakeAt to when it will be.
  EXPECT_FALSE(box.Due(Clock::time_point::min(), wakeAt));
  EXPECT_NE(wakeAt, Clock::time_point::max());
  ASSERT_TRUE(box.Due(Clock::time_point::max(), wakeAt));
  // 1000 frames of 4 + 8 bytes are 12000 bytes, few enough for the socket to take without a
  // reader.
  EXPECT_EQ(box.WriteTo(pair.Writer()), COutbox::Written::ALL);
  EXPECT_EQ(pair.Drain(), expected);
  EXPECT_TRUE(box.Idle());
  // The next burst wakes the writer again; a flush wakes it from its wait once.
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, Body(1), false), COutbox::Added::WAKE);
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, Body(2), true), COutbox::Added::WAKE);
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, Body(3), true), COutbox::Added::QUEUED);
  // After a flush the box is due even at the earliest time, with no delay to wait out.
  EXPECT_TRUE(box.Due(Clock::time_point::min(), wakeAt));
}

TEST(IpcOutbox, WhileTheSocketIsFullMoreWaitsWithoutWakingAndFollowsInOrder) {
  CSocketPair pair;
  COutbox box(64 * 1024 * 1024);
  // 4 MiB is more than the socket buffers while nobody reads, yet far below the box's bound, so
  // the write stops part way.
  std::vector<std::uint8_t> big(4 * 1024 * 1024, 0x5A);
  ASSERT_EQ(box.Add(HEADER, sizeof HEADER, big, true), COutbox::Added::WAKE);
  ASSERT_EQ(box.WriteTo(pair.Writer()), COutbox::Written::SOCKET_FULL);
  EXPECT_TRUE(box.Writing());
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, Body(7), true), COutbox::Added::QUEUED);
  const std::size_t total = sizeof HEADER * 2 + big.size() + 8;
  std::vector<std::uint8_t> received;
  // Each turn drains first to make room, then writes on; the cap on turns makes a stalled box fail
  // the test instead of hanging it.
  for (int turn = 0; turn < 10000 && received.size() < total; ++turn) {
    auto more = pair.Drain();
    received.insert(received.end(), more.begin(), more.end());
    ASSERT_NE(box.WriteTo(pair.Writer()), COutbox::Written::BROKEN);
  }
  ASSERT_EQ(received.size(), total);
  EXPECT_EQ(received.back(), 7);
  // The second header must start right after the first frame, at 4 + 4194304 = 4194308.
  EXPECT_EQ(received[sizeof HEADER + big.size()], 'h');
}

TEST(IpcOutbox, PastItsBoundItRefusesEverything) {
  CSocketPair pair;
  COutbox box(100);
  std::vector<std::uint8_t> body(56, 1);
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, body, false), COutbox::Added::WAKE);  // 60 bytes
  // 60 + 60 = 120 passes the bound of 100.
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, body, false), COutbox::Added::REFUSED);
  // These 12 bytes would fit beside the first 60, but one refusal closes the box for good.
  EXPECT_EQ(box.Add(HEADER, sizeof HEADER, Body(0), false), COutbox::Added::REFUSED);
  EXPECT_TRUE(box.Closed());
  // Not even the 60 bytes accepted earlier are sent once the box is closed.
  EXPECT_EQ(box.WriteTo(pair.Writer()), COutbox::Written::BROKEN);
  EXPECT_TRUE(pair.Drain().empty());
}

}  // namespace
