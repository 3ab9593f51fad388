/*
 * Turns the result of a curl transfer into the outcome a download acts on, and words the message
 * for a peer that answers with something other than HTTP. The HTTP status counts only when curl
 * reports an error status; a curl code without a case of its own is taken as transient. The
 * functions that ask the handle need it as the transfer left it, before it is used for another.
 */
#include "transfer/curl_outcome.h"

#include <memory>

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
    // curl also gives this code when a write callback takes fewer bytes than it was handed.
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

bool IsNotHttpAnswer(CURL* easy, CURLcode code) {
  if (code != CURLE_UNSUPPORTED_PROTOCOL || easy == nullptr) return false;
  long sent = 0;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // curl uses one code for a refused scheme and for a reply that is not HTTP. A scheme refused at
  // once has sent nothing, and a redirect to one has left a status such as 302.
  return sent > 0 && status == 0;
}

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string UrlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // With CURLU_DEFAULT_PORT an https address without a port gives 443.
  if (curl_url_get(url, part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || value == nullptr) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

}  // namespace

std::string PeerOfAddress(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return address;
  const std::string host = UrlPart(url.get(), CURLUPART_HOST);
  const std::string port = UrlPart(url.get(), CURLUPART_PORT);
  if (host.empty()) return address;
  return port.empty() ? host : host + ":" + port;
}

std::string NotHttpAnswerReason(const std::string& peer, bool kept) {
  if (kept) return peer + " sent bytes past the end of an answer, which came as the next one";
  return peer + " sent bytes that are not an HTTP answer";
}

std::string NotHttpAnswerReason(CURL* easy, const std::string& address) {
  // Zero new connections means a kept one was used. Starting at 1 makes a failed query count as a
  // fresh connection.
  long opened = 1;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened);
  const char* asked = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &asked);
  return NotHttpAnswerReason(PeerOfAddress(asked != nullptr ? asked : address), opened == 0);
}

}  // namespace transfer
