// The Relay library's verdict on a failed attempt and the text that names its cause.
#include <gtest/gtest.h>

#include <cerrno>

#include "transfer_failure.h"

namespace {

// Answers of 503 and 429 and broken or failed connections count as Transient, 404 and 403 as
// Refused, and a bad certificate or too many redirects as Fatal.
TEST(RelayFailureTextTest, CurlResultsGetAKindAndAConcreteCause) {
  const struct {
    const char* name;
    CURLcode code;
    // Shows up in the reason only for CURLE_HTTP_RETURNED_ERROR: the "cut off" row has 200 and
    // "redirects" has 302, yet neither number is in the text.
    long status;
    // An empty phrase leaves no trailing space after the number. Control bytes become \x and two
    // uppercase hex digits, while UTF-8 text passes unchanged.
    const char* phrase;
    const char* address;
    FailureKind kind;
    const char* reason;
  } cases[] = {
      {"not found", CURLE_HTTP_RETURNED_ERROR, 404, "Not Found", "http://h/f", FailureKind::Refused,
       "HTTP 404 Not Found"},
      {"no phrase", CURLE_HTTP_RETURNED_ERROR, 403, "", "http://h/f", FailureKind::Refused,
       "HTTP 403"},
      {"busy", CURLE_HTTP_RETURNED_ERROR, 503, "Service Unavailable", "http://h/f",
       FailureKind::Transient, "HTTP 503 Service Unavailable"},
      {"too many requests", CURLE_HTTP_RETURNED_ERROR, 429, "", "http://h/f",
       FailureKind::Transient, "HTTP 429"},
      {"refused", CURLE_COULDNT_CONNECT, 0, "", "http://127.0.0.1:8080/f", FailureKind::Transient,
       "connection refused by 127.0.0.1:8080"},
      {"default port", CURLE_COULDNT_CONNECT, 0, "", "https://h.test/f", FailureKind::Transient,
       "connection refused by h.test:443"},
      {"unresolved", CURLE_COULDNT_RESOLVE_HOST, 0, "", "http://example.invalid/f",
       FailureKind::Transient, "host name not resolved: example.invalid"},
      {"cut off", CURLE_PARTIAL_FILE, 200, "OK", "http://h:81/f", FailureKind::Transient,
       "connection to h:81 broke off"},
      {"certificate", CURLE_PEER_FAILED_VERIFICATION, 0, "", "https://h/f", FailureKind::Fatal,
       "TLS: certificate verify failed"},
      {"redirects", CURLE_TOO_MANY_REDIRECTS, 302, "", "http://h/f", FailureKind::Fatal,
       "too many redirects from h"},
      // The server's phrase reaches a terminal: what it would act on is shown instead.
      {"hostile phrase", CURLE_HTTP_RETURNED_ERROR, 404, "\x1B]0;pwned\x07\x1B[2J\rdone",
       "http://h/f", FailureKind::Refused, "HTTP 404 \\x1B]0;pwned\\x07\\x1B[2J\\x0Ddone"},
      {"non-ASCII phrase", CURLE_HTTP_RETURNED_ERROR, 404, "Nicht gefunden \xC3\xBC",
       "http://h/f", FailureKind::Refused, "HTTP 404 Nicht gefunden \xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AttemptFailure failure = DescribeCurlFailure(c.code, c.status, c.phrase, c.address);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

TEST(RelayFailureTextTest, FileErrorsNameThePathAndTheCause) {
  EXPECT_EQ(DescribeFileError(ENOSPC, "/d/x.part"), "disk full writing /d/x.part");
  // An exhausted quota reads the same as a full disk.
  EXPECT_EQ(DescribeFileError(EDQUOT, "/d/x.part"), "disk full writing /d/x.part");
  // Other causes use a different pattern, with the system's explanation in brackets after the
  // path.
  EXPECT_EQ(DescribeFileError(EACCES, "/d/x.part"), "cannot write /d/x.part (permission denied)");
}

}  // namespace
