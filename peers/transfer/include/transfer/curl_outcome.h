// What a libcurl transfer's result means for a download, the same for every transfer the peers
// run: try again, the server refused, the link or TLS is wrong, the local file failed.
#pragma once

#include <curl/curl.h>

#include <string>

namespace transfer {

enum class CurlOutcome {
  DONE,           // the response ended normally; whether every byte came is the caller's check
  STOPPED,        // a callback asked to stop
  TRANSIENT,      // refused or reset connections, timeouts, stalls, short bodies, 5xx, 408, 429
  RANGE_REFUSED,  // 416: the file is shorter than what is already there, so it changed
  HTTP_ERROR,     // any other HTTP error status
  FILE_ERROR,     // the body callback could not place the bytes
  BAD_LINK,       // not an address we fetch, or redirected too often
  TLS_ERROR,      // the server's certificate or our trust store
};

// Transient statuses: the server may answer better on a later attempt.
bool IsTransientHttpStatus(long status);

// httpStatus: the last response's status (CURLINFO_RESPONSE_CODE), 0 when none came.
CurlOutcome ClassifyCurlResult(CURLcode code, long httpStatus);

// curl refused what came back as no HTTP answer ("Received HTTP/0.9"): bytes a server sent past
// its last answer on a kept connection, read as the next one, or a server that speaks another
// protocol. curl gives it the code of an unsupported scheme, but a request went out and no
// status came back, so the link is fine: a fault of this connection, worth a fresh one.
bool IsNotHttpAnswer(CURL* easy, CURLcode code);
// "host:port" of an http or https address, the port filled in from the scheme; the address
// itself when it does not parse.
std::string PeerOfAddress(const std::string& address);
// The failure text for IsNotHttpAnswer; peer is "host:port", kept: the request went out on a
// connection kept from an earlier answer (CURLINFO_NUM_CONNECTS 0).
std::string NotHttpAnswerReason(const std::string& peer, bool kept);
// The same from the handle of the failed transfer.
std::string NotHttpAnswerReason(CURL* easy, const std::string& address);

}  // namespace transfer
