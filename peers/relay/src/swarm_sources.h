// Where a torrent's payload came from: the web seed's connections are counted as they are seen,
// connections that closed with what they had last delivered; the rest of the payload is the
// peers'.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <libtorrent/peer_info.hpp>

class CPayloadSources {
 public:
  // One look at the torrent's connections.
  void Update(const std::vector<lt::peer_info>& peers);
  // totalPayload: the torrent's payload in this session (torrent_status).
  std::int64_t FromWebSeed() const;
  std::int64_t FromPeers(std::int64_t totalPayload) const;

 private:
  std::map<std::string, std::int64_t> open;  // web seed connection → payload so far
  std::int64_t closed = 0;
};
