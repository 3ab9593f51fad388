// A finished working file checked against its torrent's piece hashes, read as it is on disk:
// libtorrent trusts its resume data, so a file changed behind it would otherwise pass as done.
#pragma once

#include <filesystem>
#include <string>

#include <libtorrent/torrent_info.hpp>

struct PieceCheck {
  bool readable = false;  // false: error says why the file could not be read
  int badPieces = 0;
  std::string error;
};

PieceCheck CheckPieces(const lt::torrent_info& info, const std::filesystem::path& file);
