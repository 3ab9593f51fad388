/*
 * Turns an HTTP status, an errno or a curl result into one short text naming the cause and, where
 * it helps, the host or path. For network failures ConnectionReason gathers the facts, SetHostOf
 * takes host and port from the address, and CurlReason picks the wording. Nothing is kept between
 * calls. An empty string from StandardPhrase or CertificateProblem means there is nothing to add,
 * and the caller falls back to a plainer text.
 */
#include "fail_reason.h"

#include <cerrno>
#include <system_error>

#include "platform/printable_text.h"
#include "socket_error.h"
#include "transfer/open_refusal.h"

namespace xldl {

namespace {

std::string_view StandardPhrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

// Changes only an ASCII capital and ignores the locale; empty text, or text that starts with
// another character, comes back as it was.
std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// "SSL certificate problem: self-signed certificate" gives "self-signed certificate".
std::string CertificateProblem(const std::string& detail) {
  constexpr std::string_view PREFIX = "SSL certificate problem: ";
  // The compared length is clamped to what detail holds, so a shorter or empty detail simply
  // differs and yields an empty result.
  if (detail.compare(0, PREFIX.size(), PREFIX) != 0) return {};
  return detail.substr(PREFIX.size());
}

}  // namespace

std::string SystemErrorText(int error) {
  return LowerFirst(std::generic_category().message(error));
}

std::string HttpStatusReason(long status, std::string_view phrase) {
  std::string reason = "HTTP " + std::to_string(status);
  // A reply may carry no phrase: 404 then still reads "HTTP 404 Not Found", while 418, which the
  // table lacks, stays "HTTP 418".
  if (phrase.empty()) phrase = StandardPhrase(status);
  // The server's text goes on to a terminal: its control characters are shown, not sent.
  if (!phrase.empty()) reason.append(" ").append(utf::PrintableText(phrase));
  return reason;
}

std::string FileReason(const std::string& path, int error) {
  // A reason found here wins over the errno texts below; an empty one leaves the choice to them.
  if (std::string refused = transfer::RefusedOpenReason(path, error); !refused.empty()) return refused;
  if (error == ENOSPC) return "disk full writing " + path;
#ifdef EDQUOT  // a system without quotas has no such error
  if (error == EDQUOT) return "disk quota exceeded writing " + path;
#endif
  return "cannot write " + path + " (" + SystemErrorText(error) + ")";
}

std::string CurlReason(CURLcode code, const ConnectionFacts& facts) {
  const std::string& at = facts.hostPort;
  switch (code) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE:
      return at + " closed the connection before the whole file arrived";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not resolved: " + facts.host;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy host name not resolved";
    case CURLE_COULDNT_CONNECT:
      // One curl code covers many failed connects, so the system's code tells them apart; 0 or an
      // unlisted one gets the general text.
      switch (ClassifySocketError(facts.osError)) {
        case SocketError::REFUSED: return "connection refused by " + at;
        case SocketError::TIMED_OUT: return "connection to " + at + " timed out";
        case SocketError::UNREACHABLE: return "no route to " + at;
        case SocketError::NO_DESCRIPTORS: return "cannot open a connection to " + at + ": too many open files";
        default: return "cannot connect to " + at;
      }
    case CURLE_OPERATION_TIMEDOUT:
      // The same curl code covers a connect that took too long and a transfer that stalled. Once
      // connected, stallSeconds of 30 gives "no data from h:80 for 30 s".
      if (!facts.connected) return "connection to " + at + " timed out";
      return "no data from " + at + " for " + std::to_string(facts.stallSeconds) + " s";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (ClassifySocketError(facts.osError) == SocketError::RESET) return "connection reset by " + at;
      return "connection to " + at + " broke";
    case CURLE_GOT_NOTHING:
      return "empty reply from " + at;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported link: only http and https addresses are fetched";
    case CURLE_URL_MALFORMAT:
      return "malformed address";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_PEER_FAILED_VERIFICATION: {
      const std::string problem = CertificateProblem(facts.curlDetail);
      return problem.empty() ? "TLS: certificate verify failed"
                             : "TLS: certificate verify failed (" + problem + ")";
    }
    case CURLE_SSL_CACERT_BADFILE:
      return "TLS: cannot read the trusted certificates";
    case CURLE_SSL_CERTPROBLEM:
      return "TLS: client certificate problem";
    case CURLE_SSL_ISSUER_ERROR:
      return "TLS: certificate issuer check failed";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "TLS: server key does not match the pinned key";
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS: handshake with " + at + " failed";
    default:
      return "download from " + at + " failed: " + LowerFirst(curl_easy_strerror(code));
  }
}

// The facts must arrive with hostPort empty, as ConnectionReason passes them: the fallback tests
// only that field, so an earlier host would survive an address that does not parse.
void SetHostOf(const std::string& address, ConnectionFacts& facts) {
  if (CURLU* url = curl_url()) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      facts.host = host;
      facts.hostPort = facts.host + ":" + port;
    }
    // Runs after a failed step too: the caller owns these strings, and curl_free accepts a null
    // pointer.
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
  }
  if (facts.hostPort.empty()) facts.hostPort = facts.host = address;
}

std::string ConnectionReason(CURLcode code, const std::string& address, long osError,
                             bool connected, const std::string& curlDetail, int stallSeconds) {
  ConnectionFacts facts;
  SetHostOf(address, facts);
  facts.osError = osError;
  facts.connected = connected;
  facts.stallSeconds = stallSeconds;
  facts.curlDetail = curlDetail;
  return CurlReason(code, facts);
}

}  // namespace xldl
