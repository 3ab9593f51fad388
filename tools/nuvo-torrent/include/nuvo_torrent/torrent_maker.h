// Makes the torrent of one file: a single-file, version-1 torrent (the form every client reads,
// Transmission 3 included), hashed from the file as it is on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvo_torrent {

struct TorrentOptions {
  std::string file;                   // the file to describe; its name becomes the torrent's
  std::vector<std::string> trackers;  // announce URLs, one tier each, in this order
  std::vector<std::string> webSeeds;  // BEP 19 addresses of the whole file
  std::uint32_t pieceBytes = 0;       // 0: libtorrent's choice for the file's size
  bool isPrivate = false;
};

struct MadeTorrent {
  std::string bytes;     // the bencoded torrent
  std::string infoHash;  // 40 lower-case hex digits (v1)
  std::uint64_t fileBytes = 0;
  int pieces = 0;
};

// A piece size that every client takes: a power of two from 16 KiB to 16 MiB.
bool IsValidPieceSize(std::uint64_t bytes);

enum class MakeOutcome {
  MADE,
  REFUSED,       // a missing or empty file, a folder, a read error, a bad URL or piece size
  FILE_CHANGED,  // the file's size or time changed while it was hashed: try again later
};

// Checks the options and hashes the file; on anything but MADE a one-line reason in error.
// Never throws.
MakeOutcome MakeTorrent(const TorrentOptions& options, MadeTorrent& made, std::string& error);

}  // namespace nuvo_torrent
