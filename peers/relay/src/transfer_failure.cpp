/*
 * Turns libcurl results, HTTP statuses and errno values into the failure kind and text a user
 * sees. DescribeCurlFailure joins two independent decisions: KindOf maps the shared classification
 * to a retry decision, while Describe picks the words from the curl code. Local file errors take
 * their own path through DescribeFileError. The helpers share no state, and addresses are parsed
 * afresh for each message.
 */
#include "transfer_failure.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/printable_text.h"
#include "transfer/curl_outcome.h"
#include "transfer/open_refusal.h"

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Parses address with libcurl's own URL parser and returns one part. Failure gives an empty
// string, which HostOf and PeerOf take as their cue to show the whole address instead. With flags
// 0 no scheme is guessed, so "example.org/a" does not parse.
std::string UrlPart(const std::string& address, CURLUPart part) {
  std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  char* value = nullptr;
  if (curl_url_get(url.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
  // curl_url_get allocates the value, so it is copied before curl_free releases it.
  std::string text = value;
  curl_free(value);
  return text;
}

std::string HostOf(const std::string& address) {
  const std::string host = UrlPart(address, CURLUPART_HOST);
  return host.empty() ? address : host;
}

// libcurl's and the C library's texts begin with a capital; ours are lower-case.
std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// Follows the shared classification, not the bare code: a 404 is Refused, but a 503 counts as
// TRANSIENT there and is worth another attempt, although Describe words both as HTTP errors.
FailureKind KindOf(CURLcode code, long httpStatus) {
  switch (transfer::ClassifyCurlResult(code, httpStatus)) {
    case transfer::CurlOutcome::HTTP_ERROR:
    case transfer::CurlOutcome::RANGE_REFUSED:
      return FailureKind::Refused;
    case transfer::CurlOutcome::FILE_ERROR:
    case transfer::CurlOutcome::BAD_LINK:
    case transfer::CurlOutcome::TLS_ERROR:
      return FailureKind::Fatal;
    case transfer::CurlOutcome::DONE:
    case transfer::CurlOutcome::STOPPED:
    case transfer::CurlOutcome::TRANSIENT:
      // DONE and STOPPED name no lasting cause, so they share the retryable kind.
      break;
  }
  return FailureKind::Transient;
}

std::string Describe(CURLcode code, long httpStatus, const std::string& phrase,
                     const std::string& address) {
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
      return DescribeHttpStatus(httpStatus, phrase);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "not a web address this library fetches: " + address;
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects from " + HostOf(address);
    case CURLE_PEER_FAILED_VERIFICATION:
      return "TLS: certificate verify failed";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "TLS: " + Lowered(curl_easy_strerror(code));
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS: handshake with " + PeerOf(address) + " failed";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not resolved: " + HostOf(address);
    case CURLE_COULDNT_CONNECT:
      return "connection refused by " + PeerOf(address);
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out waiting for " + PeerOf(address);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
      return "connection to " + PeerOf(address) + " broke off";
    default:
      // Codes without wording of their own keep libcurl's text and add the peer, so the message
      // still says which server was involved.
      return Lowered(curl_easy_strerror(code)) + " (" + PeerOf(address) + ")";
  }
}

}  // namespace

std::string PeerOf(const std::string& address) {
  const std::string host = UrlPart(address, CURLUPART_HOST);
  const std::string port = UrlPart(address, CURLUPART_PORT);
  if (host.empty()) return address;
  return port.empty() ? host : host + ":" + port;
}

std::string DescribeHttpStatus(long status, const std::string& phrase) {
  std::string text = "HTTP " + std::to_string(status);
  // The server's text goes on to a terminal: its control characters are shown, not sent.
  if (!phrase.empty()) text += " " + utf::PrintableText(phrase);
  return text;
}

std::string ErrorText(int errnoValue) {
  return Lowered(std::generic_category().message(errnoValue));
}

namespace {

bool IsDiskFull(int errnoValue) {
#ifdef EDQUOT  // a quota is a POSIX notion; Windows' C library has no such code
  if (errnoValue == EDQUOT) return true;
#endif
  return errnoValue == ENOSPC;
}

}  // namespace

std::string DescribeFileError(int errnoValue, const std::string& path) {
  // Asked first, because a refused open has a more exact reason than the general texts below; an
  // empty answer means errnoValue is described there.
  if (std::string refused = transfer::RefusedOpenReason(path, errnoValue); !refused.empty()) {
    return refused;
  }
  if (IsDiskFull(errnoValue)) return "disk full writing " + path;
  return "cannot write " + path + " (" + ErrorText(errnoValue) + ")";
}

AttemptFailure DescribeCurlFailure(CURLcode code, long httpStatus, const std::string& phrase,
                                   const std::string& address) {
  return {KindOf(code, httpStatus), Describe(code, httpStatus, phrase, address)};
}
