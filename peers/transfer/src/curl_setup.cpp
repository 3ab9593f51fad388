/*
 * Prepares a curl easy handle for a download request. SetUpRequest sets the address, the limits on
 * redirects and waiting, and the connection handling; SetCallbacks adds the callbacks, which share
 * one data pointer. Neither resets the handle, so an option they skip keeps its earlier value.
 */
#include "transfer/curl_setup.h"

#include <algorithm>

namespace transfer {

namespace {

constexpr long MAX_RECEIVE_BUFFER = 512 * 1024;
constexpr long MIN_RECEIVE_BUFFER = 16 * 1024;

long ReceiveBufferFor(double limitBytesPerSecond) {
  if (limitBytesPerSecond <= 0.0) return MAX_RECEIVE_BUFFER;
  // A fiftieth of a second's bytes, within the bounds: a limit of 5000000 gives 100000, while
  // 500000 gives 10000 and is raised to 16384.
  return std::clamp(static_cast<long>(limitBytesPerSecond / 50.0), MIN_RECEIVE_BUFFER, MAX_RECEIVE_BUFFER);
}

}  // namespace

void SetUpRequest(CURL* handle, const HttpPolicy& policy, const CurlRequest& request) {
  curl_easy_setopt(handle, CURLOPT_URL, request.address.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, policy.mostRedirects);
  // Makes curl fail on a status of 400 or above, which ClassifyCurlResult relies on; without it an
  // error page would reach the body callback as file data.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.connectTimeoutSeconds));
  // Less than one byte per second for stallSeconds ends the transfer as a timeout, which
  // ClassifyCurlResult counts as transient.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(policy.stallSeconds));
  if (!request.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, ReceiveBufferFor(request.limitBytesPerSecond));
  // One connection kept at a time: after a broken answer the fresh connection's return to the
  // cache closes the one that carried it, which is then never asked again.
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
  if (request.freshConnection) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  if (request.errorBuffer != nullptr) {
    request.errorBuffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, request.errorBuffer);
  }
}

void SetCallbacks(CURL* handle, curl_write_callback header, curl_write_callback body,
                  curl_xferinfo_callback tick, void* data) {
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, data);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, data);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, tick);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, data);
  // curl leaves progress calls off by default, so tick would not run without this.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace transfer
