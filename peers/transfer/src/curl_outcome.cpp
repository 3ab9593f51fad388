#include "transfer/curl_outcome.h"

namespace transfer {

bool IsTransientHttpStatus(long status) { return status >= 500 || status == 408 || status == 429; }

CurlOutcome ClassifyCurlResult(CURLcode code, long httpStatus) {
  switch (code) {
    case CURLE_OK:
      return CurlOutcome::DONE;
    case CURLE_ABORTED_BY_CALLBACK:
      return CurlOutcome::STOPPED;
    case CURLE_HTTP_RETURNED_ERROR:
      if (httpStatus == 416) return CurlOutcome::RANGE_REFUSED;
      return IsTransientHttpStatus(httpStatus) ? CurlOutcome::TRANSIENT : CurlOutcome::HTTP_ERROR;
    case CURLE_WRITE_ERROR:
      return CurlOutcome::FILE_ERROR;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
      return CurlOutcome::BAD_LINK;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return CurlOutcome::TLS_ERROR;
    default:
      // Refused or reset connections, timeouts, stalls, short bodies, name lookups, handshakes.
      return CurlOutcome::TRANSIENT;
  }
}

}  // namespace transfer
