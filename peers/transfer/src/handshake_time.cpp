#include "transfer/handshake_time.h"

namespace transfer {

std::optional<std::chrono::microseconds> HandshakeTime(CURL* easy) {
  curl_off_t connected = 0;
  curl_off_t lookedUp = 0;
  if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK ||
      curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookedUp) != CURLE_OK ||
      connected <= 0 || connected < lookedUp) {
    return std::nullopt;
  }
  return std::chrono::microseconds(connected - lookedUp);
}

bool IsLongPath(CURL* easy, std::chrono::microseconds threshold) {
  if (threshold.count() <= 0) return false;
  const std::optional<std::chrono::microseconds> handshake = HandshakeTime(easy);
  return handshake && *handshake >= threshold;
}

}  // namespace transfer
