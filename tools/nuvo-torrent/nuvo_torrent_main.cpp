// nuvo-torrent FILE [--output OUT] [--tracker URL]... [--web-seed URL]... [--piece-size KIB]
//              [--private]
//
// Writes the torrent of one file, by default beside it as FILE.torrent, and prints its
// info-hash. The Relay library adds the link it downloads from as web seed itself, so a torrent
// published beside its file needs none inside; --web-seed is for other clients.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "nuvo_torrent/torrent_maker.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr,
               "usage: nuvo-torrent FILE [--output OUT] [--tracker URL]... [--web-seed URL]...\n"
               "                    [--piece-size KIB] [--private]\n"
               "Writes the torrent of FILE (default OUT: FILE.torrent) and prints its info-hash.\n"
               "Piece size: a power of two from 16 to 16384 KiB (default: chosen by size).\n");
  return 2;
}

bool ParsePieceKib(const char* text, std::uint32_t& bytes) {
  char* end = nullptr;
  errno = 0;
  const unsigned long kib = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || kib > 16 * 1024) return false;
  bytes = static_cast<std::uint32_t>(kib * 1024);
  return nuvo_torrent::IsValidPieceSize(bytes);
}

// Written under a temporary name and renamed, so a torrent under OUT is always whole.
bool WriteWhole(const fs::path& out, const std::string& bytes, std::string& error) {
  const fs::path partial = out.string() + ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      error = "cannot write " + partial.string();
      std::error_code ignored;
      fs::remove(partial, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(partial, out, ec);
  if (ec) {
    error = "cannot rename " + partial.string() + " to " + out.string() + ": " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  nuvo_torrent::TorrentOptions options;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help") return Usage();
    if (word == "--private") {
      options.isPrivate = true;
      continue;
    }
    if (word.rfind("--", 0) != 0) {
      if (!options.file.empty()) return Usage();
      options.file = word;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (word == "--output") {
      output = value;
    } else if (word == "--tracker") {
      options.trackers.emplace_back(value);
    } else if (word == "--web-seed") {
      options.webSeeds.emplace_back(value);
    } else if (word == "--piece-size") {
      if (!ParsePieceKib(value, options.pieceBytes)) {
        std::fprintf(stderr, "nuvo-torrent: piece size must be a power of two from 16 to 16384 KiB\n");
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (options.file.empty()) return Usage();
  if (output.empty()) output = options.file + ".torrent";
  nuvo_torrent::MadeTorrent made;
  std::string error;
  if (nuvo_torrent::MakeTorrent(options, made, error) != nuvo_torrent::MakeOutcome::MADE ||
      !WriteWhole(output, made.bytes, error)) {
    std::fprintf(stderr, "nuvo-torrent: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s %s (%llu bytes, %d pieces)\n", made.infoHash.c_str(), output.c_str(),
              static_cast<unsigned long long>(made.fileBytes), made.pieces);
  return 0;
}
