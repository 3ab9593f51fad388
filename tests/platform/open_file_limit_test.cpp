// The worker's start raises its soft descriptor limit to the hard one. A probe process is started
// with a low soft limit, so the case means something whatever limit the test itself runs with.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

struct Limits {
  unsigned long long before = 0;
  unsigned long long returned = 0;
  unsigned long long after = 0;
  unsigned long long hard = 0;
};

bool RunProbe(unsigned long long softLimit, Limits& limits) {
  const std::string command = "ulimit -S -n " + std::to_string(softLimit) +
                              " && exec '" PLATFORM_OPEN_FILE_LIMIT_PROBE "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const int read = std::fscanf(pipe, "%llu %llu %llu %llu", &limits.before, &limits.returned,
                               &limits.after, &limits.hard);
  return ::pclose(pipe) == 0 && read == 4;
}

TEST(OpenFileLimitTest, ALowSoftLimitIsRaisedToTheHardOne) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max <= 64) {
    GTEST_SKIP() << "the hard limit (" << own.rlim_max << ") leaves nothing to raise";
  }
  Limits limits;
  ASSERT_TRUE(RunProbe(64, limits));
  EXPECT_EQ(limits.before, 64u);
  const unsigned long long expected = limits.hard == ~0ull ? (1ull << 20) : limits.hard;
  EXPECT_EQ(limits.after, expected);
  EXPECT_EQ(limits.returned, limits.after);
}

}  // namespace
