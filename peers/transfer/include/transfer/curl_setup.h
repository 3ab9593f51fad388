// The libcurl options one request of a single-file download is made with, the same for the
// Thunder SDK, the Relay library and every connection of the segmented core: http and https
// only (a redirect to file:// or ftp:// is refused), the policy's redirects and timeouts, errors
// as errors, no signals, and a receive buffer sized to the shared limit. The caller adds its
// callbacks and its Range.
#pragma once

#include <curl/curl.h>

#include <string>

#include "transfer/http_policy.h"

namespace transfer {

struct CurlRequest {
  std::string address;
  std::string userAgent;
  std::string caFile;  // certificate authorities to trust instead of the system's, or empty
  // Bytes per second of the shared limit, 0 when none: under one, smaller reads keep each
  // payment short; otherwise curl reads as much as it may at once.
  double limitBytesPerSecond = 0.0;
  // The last answer broke its own framing: its connection is not to be used again.
  bool freshConnection = false;
  char* errorBuffer = nullptr;  // CURL_ERROR_SIZE bytes for curl's text, or none
};

void SetUpRequest(CURL* handle, const HttpPolicy& policy, const CurlRequest& request);

// The callbacks of one transfer, all with the same data: the headers, the body, and the tick
// (progress on) that lets a stop end the request.
void SetCallbacks(CURL* handle, curl_write_callback header, curl_write_callback body,
                  curl_xferinfo_callback tick, void* data);

}  // namespace transfer
