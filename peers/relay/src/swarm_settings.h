// How the library behaves in a swarm: what it takes from others and what it gives back. The
// session is made with the settings of the first task that finds a torrent; later tasks share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct SwarmSettings {
  // Look for "<address>.torrent" beside each download; off keeps every download on HTTP alone.
  bool enabled = true;
  // A ".torrent" larger than this is not one we take.
  std::int64_t mostTorrentBytes = 8 << 20;
  // Upload for every peer, on the LAN and loopback too. 4 MiB/s (32 Mbit/s) is within what a
  // cable or fibre line sends, and lets a LAN crowd of forty fetch a file from each other in a
  // few times the time one needs (1 MiB/s left each peer giving so little that the origin
  // served the crowd the file twenty times over). 0: no cap.
  int uploadBytesPerSecond = 4 << 20;
  // Seeding of a finished file goes on, while the process runs, until it has given this many
  // times its size or for this long, whichever comes first; 0 for either: no seeding.
  double seedRatio = 1.0;
  std::chrono::seconds seedTime{600};
  // Where the session listens for peers (libtorrent's listen_interfaces form).
  std::string listenInterfaces = "0.0.0.0:6881,[::]:6881";
  bool dht = false;
  bool localPeerDiscovery = true;
  // Peers on one address may open several connections (several clients behind one NAT, or
  // several test peers on one loopback address); off is libtorrent's own default.
  bool connectionsPerAddress = false;
  // Connections to the web seed: the HTTP path's range connections (the task sets it from its
  // own policy).
  int webSeedConnections = 1;
  // How often a download's resume data is saved: a kill loses about this much of the rate.
  std::chrono::milliseconds resumeInterval{3000};
  // No payload from any peer or the web seed for this long fails the download.
  std::chrono::seconds stallTime{120};

  // The task's own: the info-hash the link pins (40 lower-case hex digits), if any.
  std::optional<std::string> pinnedInfoHash;
};
