// The one request setup and retry policy of every single-file download: how far a redirect
// chain is followed, where it may lead, and how long a retry waits.
#include "transfer/curl_setup.h"
#include "transfer/http_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripted_server.h"

namespace transfer {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Asks server through a chain of redirects: the first answers send the client back to the
// server, then one to target, or the file itself.
CURLcode FetchThroughRedirects(int redirects, const std::string& finalLocation) {
  std::string url;
  CScriptedServer server([&](const ScriptedRequest& request) -> ScriptedReply {
    if (request.number <= redirects) {
      const std::string location = request.number < redirects || finalLocation.empty() ? url : finalLocation;
      return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n", false};
    }
    return {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false};
  });
  url = server.Url();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  CurlRequest request;
  request.address = url;
  request.userAgent = "test/1.0";
  SetUpRequest(curl.get(), HttpPolicy{}, request);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  return curl_easy_perform(curl.get());
}

TEST(HttpPolicy, RedirectsAreFollowedToTheLimitAndOverHttpOnly) {
  const struct {
    const char* name;
    int redirects;
    const char* finalLocation;  // "": back to the server
    CURLcode code;
  } cases[] = {
      {"a chain of ten is followed", 10, "", CURLE_OK},
      {"an eleventh is a loop", 11, "", CURLE_TOO_MANY_REDIRECTS},
      {"a redirect to a local file is refused", 1, "file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
      {"a redirect to ftp is refused", 1, "ftp://127.0.0.1/f", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FetchThroughRedirects(c.redirects, c.finalLocation), c.code);
  }
}

TEST(HttpPolicy, TheWaitDoublesFromTheFirstToTheLongest) {
  const HttpPolicy policy;
  const struct {
    int failuresInRow;
    long long ms;
  } cases[] = {{1, 250}, {2, 500}, {3, 1000}, {4, 2000}, {5, 2000}, {1000, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failuresInRow);
    EXPECT_EQ(policy.Backoff(c.failuresInRow).count(), c.ms);
  }
  HttpPolicy odd;
  odd.backoffFirstMs = 300;
  odd.backoffMaxMs = 1000;
  EXPECT_EQ(odd.Backoff(2).count(), 600);
  EXPECT_EQ(odd.Backoff(3).count(), 1000);  // capped, not 1200
}

}  // namespace
}  // namespace transfer
