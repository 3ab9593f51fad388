// Where a torrent's payload came from: every block counted by the endpoint that sent it, and an
// endpoint counted as the web seed once a look at the connections has seen a web seed there (the
// server's address and port stay the same over its reconnections; no peer can share them).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/socket.hpp>

class CPayloadSources {
 public:
  // One look at the torrent's connections.
  void Update(const std::vector<lt::peer_info>& peers);
  void Arrived(const lt::tcp::endpoint& from, std::int64_t bytes);
  std::int64_t FromWebSeed() const;
  std::int64_t FromPeers() const;

 private:
  std::map<lt::tcp::endpoint, std::int64_t> bytesFrom;
  std::set<lt::tcp::endpoint> webSeeds;
};
