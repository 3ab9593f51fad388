// The one reading of a libcurl result that the segmented connections, the Thunder SDK's plain
// transfer and the Relay library share.
#include "transfer/curl_outcome.h"

#include <gtest/gtest.h>

namespace transfer {
namespace {

// The status decides only where libcurl reports an HTTP error: 416 is a refused range, 408, 429,
// 500 and 503 are transient, and 403, 404 and 410 are plain HTTP errors. In the other failing rows
// the code decides, so a timeout after a 200 is transient and not done. Certificate and pinned key
// failures are kept apart from a handshake that broke, which counts as transient.
TEST(CurlOutcomeTest, CurlCodesAndStatusesMapToOneOutcome) {
  const struct {
    const char* name;
    CURLcode code;
    // A long, as libcurl gives the response code; 0 stands for a transfer that got no response.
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
    // Names the row in a failure message. With EXPECT_EQ below, a wrong row does not stop the
    // loop, so one run shows every row that fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyCurlResult(c.code, c.status), c.outcome);
  }
}

}  // namespace
}  // namespace transfer
