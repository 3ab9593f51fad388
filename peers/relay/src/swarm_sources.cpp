#include "swarm_sources.h"

#include <algorithm>
#include <sstream>

void CPayloadSources::Update(const std::vector<lt::peer_info>& peers) {
  std::map<std::string, std::int64_t> seen;
  for (const lt::peer_info& peer : peers) {
    if (!(peer.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed))) continue;
    std::ostringstream key;
    key << peer.ip;
    seen[key.str()] += peer.total_download;
  }
  for (const auto& [key, bytes] : open) {
    const auto now = seen.find(key);
    // Gone, or a new connection in its place: what the old one brought stays counted.
    if (now == seen.end() || now->second < bytes) closed += bytes;
  }
  open = std::move(seen);
}

std::int64_t CPayloadSources::FromWebSeed() const {
  std::int64_t bytes = closed;
  for (const auto& [key, payload] : open) bytes += payload;
  return bytes;
}

std::int64_t CPayloadSources::FromPeers(std::int64_t totalPayload) const {
  return std::max<std::int64_t>(0, totalPayload - FromWebSeed());
}
