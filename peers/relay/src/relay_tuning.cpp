#include "relay_tuning.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

std::optional<int> Variable(const char* name, int lowest) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end || value < lowest) return std::nullopt;
  return value;
}

}  // namespace

void ApplyEnvironment(TransferSettings& settings) {
  if (const auto connections = Variable("NUVO_RELAY_CONNECTIONS", 1)) {
    settings.http.connections = std::min(*connections, settings.http.mostConnections);
  }
  if (const auto megabytes = Variable("NUVO_RELAY_SPLIT_BELOW_MBPS", 0)) {
    settings.http.splitBelowBytesPerSecond = *megabytes * 1e6;
  }
}
