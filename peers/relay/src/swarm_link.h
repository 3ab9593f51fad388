// The swarm a link pins: "btih=<40 hex digits>" as one of a relay link's '|' fields, or as the
// fragment of its web address ("http://host/file#btih=<40 hex>", the fragment never sent to a
// server). A torrent found beside the file must carry that info-hash, else the download fails.
#pragma once

#include <optional>
#include <string>

struct PinnedLink {
  std::string address;                    // the web address, without a pin fragment
  std::optional<std::string> infoHash;    // 40 lower-case hex digits
};

// Nothing when the link names a pin that is not 40 hex digits, or two different ones.
std::optional<PinnedLink> ReadPinnedLink(const std::string& link, const std::string& address);

// "<address>.torrent": ".torrent" after the path, before any query; no fragment. Nothing when
// the address does not parse.
std::optional<std::string> TorrentAddressOf(const std::string& address);
