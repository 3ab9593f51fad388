/*
 * Overlays values from the process environment onto settings the caller has already filled in.
 * Three small readers turn a variable into a number, a switch or a text and give nothing when it
 * is unset, empty or unacceptable, so each assignment runs only for a usable value and the
 * caller's setting stands otherwise. HTTP settings are applied first, then the swarm's.
 */
#include "relay_tuning.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<int> Variable(const char* name, int lowest) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  int value = 0;
  const char* end = text + std::strlen(text);
  // from_chars takes no leading blank or plus sign and reports overflow as an error; with the
  // check that it stopped at the end, "12x" and " 12" are both refused rather than read as 12.
  const auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end || value < lowest) return std::nullopt;
  return value;
}

std::optional<bool> Switch(const char* name) {
  const std::optional<int> value = Variable(name, 0);
  // Variable has already refused negatives, so only 0 and 1 pass; "2" counts as unset, not as on.
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

std::optional<std::string> Text(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

void ApplySwarmEnvironment(SwarmSettings& swarm) {
  if (const auto on = Switch("NUVO_RELAY_SWARM")) swarm.enabled = *on;
  if (const auto kib = Variable("NUVO_RELAY_UPLOAD_KIBPS", 0)) {
    swarm.uploadBytesPerSecond = *kib > (1 << 21) ? 0 : *kib * 1024;
  }
  if (const auto percent = Variable("NUVO_RELAY_SEED_RATIO_PERCENT", 0)) {
    // Percent to ratio: 150 becomes 1.5. Dividing by 100.0 keeps the fraction that integer
    // division would drop.
    swarm.seedRatio = *percent / 100.0;
  }
  if (const auto seconds = Variable("NUVO_RELAY_SEED_SECONDS", 0)) {
    swarm.seedTime = std::chrono::seconds(*seconds);
  }
  if (const auto listen = Text("NUVO_RELAY_LISTEN")) swarm.listenInterfaces = *listen;
  if (const auto dht = Switch("NUVO_RELAY_DHT")) swarm.dht = *dht;
  if (const auto lsd = Switch("NUVO_RELAY_LSD")) swarm.localPeerDiscovery = *lsd;
  if (const auto several = Switch("NUVO_RELAY_CONNECTIONS_PER_IP")) {
    swarm.connectionsPerAddress = *several;
  }
  if (const auto ms = Variable("NUVO_RELAY_RESUME_MS", 100)) {
    swarm.resumeInterval = std::chrono::milliseconds(*ms);
  }
  if (const auto seconds = Variable("NUVO_RELAY_STALL_SECONDS", 1)) {
    swarm.stallTime = std::chrono::seconds(*seconds);
  }
}

}  // namespace

void ApplyEnvironment(TransferSettings& settings) {
  if (const auto connections = Variable("NUVO_RELAY_CONNECTIONS", 1)) {
    // A request above mostConnections is lowered to it, not ignored, so that limit must be set
    // before this call.
    settings.http.connections = std::min(*connections, settings.http.mostConnections);
  }
  if (const auto megabytes = Variable("NUVO_RELAY_SPLIT_BELOW_MBPS", 0)) {
    settings.http.splitBelowBytesPerSecond = *megabytes * 1e6;
  }
  ApplySwarmEnvironment(settings.swarm);
}
