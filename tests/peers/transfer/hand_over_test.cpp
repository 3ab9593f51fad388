// When one plain connection hands a download over to several, the same for both libraries.
#include "transfer/hand_over.h"

#include <gtest/gtest.h>

#include <memory>

namespace transfer {
namespace {

constexpr std::int64_t MIB = 1 << 20;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

ResponseHeaders Headers(const char* etag, const char* lastModified, bool acceptsRanges) {
  ResponseHeaders headers;
  headers.etag = etag;
  headers.lastModified = lastModified;
  headers.acceptsRanges = acceptsRanges;
  return headers;
}

// Either validator will do, and a 206 counts as proof of ranges even where acceptsRanges is false.
TEST(HandOver, OnlyALargeFileWithAValidatorFromAServerOfRangesGoesSegmented) {
  const struct {
    const char* name;
    long status;
    std::int64_t total;
    ResponseHeaders headers;
    bool wanted;
  } cases[] = {
      {"a whole answer that announces ranges", 200, 8 * MIB, Headers("\"e\"", "", true), true},
      {"a part proves them", 206, 8 * MIB, Headers("", "Mon, 1 Jan 2024", false), true},
      {"a whole answer that does not", 200, 8 * MIB, Headers("\"e\"", "", false), false},
      {"no validator", 200, 8 * MIB, Headers("", "", true), false},
      {"too small", 200, 8 * MIB - 1, Headers("\"e\"", "", true), false},
      {"size unknown", 200, -1, Headers("\"e\"", "", true), false},
  };
  // The rows pin the size bound of the default policy: 8 MiB, or 8388608 bytes, is enough and one
  // byte less is not.
  const HttpPolicy policy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WantsSegments(policy, c.status, c.total, c.headers), c.wanted);
  }
}

TEST(HandOver, ASlowConnectionHandsOverOnceUnlessTheSharedLimitHoldsItBack) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());  // no handshake: a near server
  HttpPolicy atOnce;
  // With a threshold of zero there is nothing to measure, so Begin itself gives the go-ahead.
  atOnce.splitBelowBytesPerSecond = 0.0;
  CHandOver now;
  EXPECT_TRUE(now.Begin(atOnce, curl.get(), 0, 0.0));
  EXPECT_FALSE(now.Measuring());

  HttpPolicy measured;
  // With no measuring time the first call of Due can decide, without a wait in the test.
  measured.splitMeasure = std::chrono::milliseconds(0);
  measured.splitBelowBytesPerSecond = 1e18;  // every rate is slow
  // A limit of 0.0 holds nothing back. At 97 of 100 MiB only 3 MiB are left, under half of the 8
  // MiB a segmented file needs; at 1 MiB, 99 are left, so in the last row the limit alone makes
  // the difference.
  const struct {
    const char* name;
    std::int64_t position, total;
    double limit;
    bool due;
  } cases[] = {
      {"slow, most of the file left", 1 * MIB, 100 * MIB, 0.0, true},
      {"slow, but less than half a segmented file left", 97 * MIB, 100 * MIB, 0.0, false},
      {"at the shared limit: more connections would not go faster", 1 * MIB, 100 * MIB, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own object, since a used one has already decided and would answer false.
    CHandOver handOver;
    EXPECT_FALSE(handOver.Begin(measured, curl.get(), 0, c.limit));
    EXPECT_TRUE(handOver.Measuring());
    EXPECT_EQ(handOver.Due(c.position, c.total, c.limit), c.due);
    EXPECT_FALSE(handOver.Measuring());  // decided once
    // False even in the first row, where Due was true just before, so a caller must act on that
    // one true.
    EXPECT_FALSE(handOver.Due(c.position, c.total, c.limit));
  }
}

}  // namespace
}  // namespace transfer
