// How far away the server of a transfer is, from the TCP handshake of the connection it opened.
// On a path of many milliseconds one connection's slow start and loss recovery hold a download
// back, so measuring one connection first only costs time there.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>

namespace transfer {

// About one round trip: connect time less name lookup. nullopt when curl cannot tell.
std::optional<std::chrono::microseconds> HandshakeTime(CURL* easy);

// Whether the handshake took at least threshold; a threshold of zero or less never does.
bool IsLongPath(CURL* easy, std::chrono::microseconds threshold);

}  // namespace transfer
