/*
 * Keeps bytes per endpoint and splits them only when a total is asked for, so blocks that arrived
 * before Update noticed the web seed still count as its own.
 */
#include "swarm_sources.h"

void CPayloadSources::Update(const std::vector<lt::peer_info>& peers) {
  for (const lt::peer_info& peer : peers) {
    if (peer.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) {
      webSeeds.insert(peer.ip);
    }
  }
}

void CPayloadSources::Arrived(const lt::tcp::endpoint& from, std::int64_t bytes) {
  bytesFrom[from] += bytes;
}

std::int64_t CPayloadSources::FromWebSeed() const {
  std::int64_t bytes = 0;
  for (const auto& [from, payload] : bytesFrom) {
    if (webSeeds.count(from) != 0) bytes += payload;
  }
  return bytes;
}

std::int64_t CPayloadSources::FromPeers() const {
  std::int64_t bytes = 0;
  for (const auto& [from, payload] : bytesFrom) {
    // An endpoint not yet seen as a web seed counts here.
    if (webSeeds.count(from) == 0) bytes += payload;
  }
  return bytes;
}
