// What a libcurl transfer's result means for a download, the same for every transfer the peers
// run: try again, the server refused, the link or TLS is wrong, the local file failed.
#pragma once

#include <curl/curl.h>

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

}  // namespace transfer
