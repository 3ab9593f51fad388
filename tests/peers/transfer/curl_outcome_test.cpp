// The one reading of a libcurl result that the segmented connections, the Thunder SDK's plain
// transfer and the Relay library share.
#include "transfer/curl_outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripted_server.h"

namespace transfer {
namespace {

// Among the CURLE_HTTP_RETURNED_ERROR rows the status picks the outcome: 416 gives RANGE_REFUSED,
// 408, 429, 500 and 503 give TRANSIENT, and 403, 404 and 410 give HTTP_ERROR. In the other rows
// the code decides, as 200 stands beside DONE, STOPPED, FILE_ERROR and TRANSIENT alike.
TEST(CurlOutcomeTest, CurlCodesAndStatusesMapToOneOutcome) {
  const struct {
    const char* name;
    CURLcode code;
    long status;
    CurlOutcome outcome;
  } cases[] = {
      {"ended normally", CURLE_OK, 200, CurlOutcome::DONE},
      {"range answered", CURLE_OK, 206, CurlOutcome::DONE},
      {"stopped by a callback", CURLE_ABORTED_BY_CALLBACK, 200, CurlOutcome::STOPPED},
      {"not found", CURLE_HTTP_RETURNED_ERROR, 404, CurlOutcome::HTTP_ERROR},
      {"forbidden", CURLE_HTTP_RETURNED_ERROR, 403, CurlOutcome::HTTP_ERROR},
      {"gone", CURLE_HTTP_RETURNED_ERROR, 410, CurlOutcome::HTTP_ERROR},
      {"range not satisfiable", CURLE_HTTP_RETURNED_ERROR, 416, CurlOutcome::RANGE_REFUSED},
      {"request timeout", CURLE_HTTP_RETURNED_ERROR, 408, CurlOutcome::TRANSIENT},
      {"too many requests", CURLE_HTTP_RETURNED_ERROR, 429, CurlOutcome::TRANSIENT},
      {"internal error", CURLE_HTTP_RETURNED_ERROR, 500, CurlOutcome::TRANSIENT},
      {"busy", CURLE_HTTP_RETURNED_ERROR, 503, CurlOutcome::TRANSIENT},
      {"bytes not placed", CURLE_WRITE_ERROR, 200, CurlOutcome::FILE_ERROR},
      {"other scheme", CURLE_UNSUPPORTED_PROTOCOL, 0, CurlOutcome::BAD_LINK},
      {"malformed address", CURLE_URL_MALFORMAT, 0, CurlOutcome::BAD_LINK},
      {"redirect loop", CURLE_TOO_MANY_REDIRECTS, 302, CurlOutcome::BAD_LINK},
      {"untrusted certificate", CURLE_PEER_FAILED_VERIFICATION, 0, CurlOutcome::TLS_ERROR},
      {"unreadable trust store", CURLE_SSL_CACERT_BADFILE, 0, CurlOutcome::TLS_ERROR},
      {"pinned key differs", CURLE_SSL_PINNEDPUBKEYNOTMATCH, 0, CurlOutcome::TLS_ERROR},
      {"handshake broke", CURLE_SSL_CONNECT_ERROR, 0, CurlOutcome::TRANSIENT},
      {"refused", CURLE_COULDNT_CONNECT, 0, CurlOutcome::TRANSIENT},
      {"name not resolved", CURLE_COULDNT_RESOLVE_HOST, 0, CurlOutcome::TRANSIENT},
      {"stalled", CURLE_OPERATION_TIMEDOUT, 200, CurlOutcome::TRANSIENT},
      {"cut short", CURLE_PARTIAL_FILE, 200, CurlOutcome::TRANSIENT},
      {"reset", CURLE_RECV_ERROR, 200, CurlOutcome::TRANSIENT},
      {"empty reply", CURLE_GOT_NOTHING, 0, CurlOutcome::TRANSIENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyCurlResult(c.code, c.status), c.outcome);
  }
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Sets its options anew on each call but works on the caller's handle, so a connection left open
// by one call can carry the next. An HTTP error status does not show in the result, since
// CURLOPT_FAILONERROR is not set.
CURLcode Fetch(CURL* curl, const std::string& address) {
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // ftp is left out of both lists, so a direct ftp address and a redirect to one both end in
  // CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Without a callback libcurl would write the body to stdout. The plus turns the lambda into a
  // plain function pointer, which the variadic curl_easy_setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  return curl_easy_perform(curl);
}

// curl gives an unsupported scheme and an answer that is no HTTP the same code; only the
// second is the connection's fault.
TEST(CurlOutcomeTest, BytesThatAreNoHttpAnswerAreToldFromALinkOfAnotherScheme) {
  using namespace std::string_literals;
  // Replies go by request number: 1 gets a good answer, 2 and 4 the raw bytes, 3 the redirect. A
  // Fetch added or dropped in between shifts them.
  CScriptedServer server([](const ScriptedRequest& request) -> ScriptedReply {
    if (request.number == 1) return {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false};
    if (request.number == 3) {
      // Connection: close makes request 4 open a new connection, so its raw bytes cannot pass for
      // the leftover of an earlier answer.
      return {"HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/file\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n",
              true};
    }
    // The s suffix keeps the leading zero bytes; read as a C string, the reply would end at the
    // first of them.
    return {"\0\0leftover\r\n"s, false};
  });
  // Cuts off the seven characters of the scheme and the path: with the last slash at index 16, 16
  // - 7 = 9 characters remain, as in host:8080.
  const std::string peer = server.Url().substr(7, server.Url().rfind('/') - 7);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  ASSERT_EQ(Fetch(curl.get(), server.Url()), CURLE_OK);
  // The next request goes on the kept connection, and the leftover comes as its answer.
  CURLcode code = Fetch(curl.get(), server.Url());
  ASSERT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_TRUE(IsNotHttpAnswer(curl.get(), code));
  EXPECT_EQ(NotHttpAnswerReason(curl.get(), server.Url()),
            peer + " sent bytes past the end of an answer, which came as the next one");
  code = Fetch(curl.get(), server.Url());  // redirected to another scheme
  ASSERT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL);
  // The 302 itself was proper HTTP, so the same code now points to the link.
  EXPECT_FALSE(IsNotHttpAnswer(curl.get(), code));
  code = Fetch(curl.get(), server.Url());  // a fresh connection, answered with no HTTP
  ASSERT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_TRUE(IsNotHttpAnswer(curl.get(), code));
  EXPECT_EQ(NotHttpAnswerReason(curl.get(), server.Url()), peer + " sent bytes that are not an HTTP answer");
  // Refused before a connection is made, so the server sees no fifth request.
  code = Fetch(curl.get(), "ftp://127.0.0.1/file");
  ASSERT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_FALSE(IsNotHttpAnswer(curl.get(), code));
  EXPECT_EQ(ClassifyCurlResult(code, 0), CurlOutcome::BAD_LINK);
}

}  // namespace
}  // namespace transfer
