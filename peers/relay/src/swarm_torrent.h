// A ".torrent" as this library takes one: one file, named inside its folder, with v1 piece
// hashes, carrying the info-hash the link pins if it pins one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libtorrent/torrent_info.hpp>

struct VettedTorrent {
  std::shared_ptr<const lt::torrent_info> info;  // null when refused or not a torrent
  bool notATorrent = false;  // the bytes are no bencoded dictionary with an "info" key
  std::string reason;        // why a torrent was refused
};

// from: the torrent's address, for the reason's text.
VettedTorrent VetTorrent(std::string_view bytes, const std::optional<std::string>& pinnedHash,
                         const std::string& from, std::size_t mostBytes);

// The v1 info-hash as 40 lower-case hex digits.
std::string InfoHashText(const lt::torrent_info& info);
