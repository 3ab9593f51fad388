// Two libtorrent sessions on one machine, one seeding a file the other downloads: the smallest
// swarm that shows whether libtorrent works in this build (on 32-bit MinGW a layout mismatch
// between libtorrent's own files closes every peer connection at once).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace relay_swarm_probe {

// Which of libtorrent's disk back ends the sessions use.
enum class EDiskBackend { Default, Pread, Mmap };

struct SwarmRun {
  bool complete = false;  // the downloader has every piece, checked against the hashes
  std::chrono::milliseconds seedCheck{0};  // the seed's hash check of its file
  std::chrono::milliseconds transfer{0};   // first connection to the last piece
  std::vector<std::string> disconnects;    // why peer connections closed, as libtorrent says
};

// Seeds a file of `size` pseudo-random bytes from `folder`/seed and downloads it into
// `folder`/leech over loopback; gives up after `limit`.
SwarmRun MoveFileBetweenSessions(const std::filesystem::path& folder, std::uint64_t size,
                                 EDiskBackend backend, std::chrono::seconds limit);

// The bytes of a v1 ".torrent" of file, as a publisher puts beside it.
std::string PublishedTorrent(const std::filesystem::path& file, int pieceSize);

// The back ends this build of libtorrent has (mmap only where it maps files).
std::vector<EDiskBackend> DiskBackends();

// "default", "pread" or "mmap".
std::string DiskBackendName(EDiskBackend backend);

// Parses "default", "pread" or "mmap"; false for anything else.
bool ParseDiskBackend(const std::string& text, EDiskBackend& backend);

}  // namespace relay_swarm_probe
