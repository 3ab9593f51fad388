// A swarm on this machine for a Relay library elsewhere (the Windows build under Wine) to join:
// opentracker, a libtorrent seed on 127.0.0.2 and the file's own server, which answers slowly
// and stops answering the file after its first MiB, so the rest must come from the seed.
//   relay_linux_swarm <folder> <MiB>
// Prints "link <relay link>" and "file <published file>", then runs until <folder>/done exists
// and prints how many bytes the seed and the web seed gave.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "swarm_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 20270103;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <MiB>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string content = Bytes(static_cast<std::size_t>(std::atoi(argv[2])) * SWARM_MIB);
  fs::create_directories(folder / "origin");
  const fs::path file = folder / "origin" / "game.bin";
  std::ofstream(file, std::ios::binary) << content;

  CTracker tracker;
  const std::string torrent = MakeTorrent(file, 256 * SWARM_KIB, tracker.Announce());
  if (!tracker.Start({torrent}, folder / "whitelist")) {
    std::fprintf(stderr, "relay_linux_swarm: opentracker did not start\n");
    return 1;
  }
  CTestPeer seed(2);
  seed.Seed(TorrentOf(torrent), folder / "origin", false);
  CWebSeed origin(content, torrent);
  origin.Pace(std::chrono::microseconds(20000));
  std::printf("link relay://k=1|%s\nfile %s\n", origin.Url().c_str(), file.c_str());
  std::fflush(stdout);

  while (!fs::exists(folder / "done")) {
    if (origin.Sent() >= SWARM_MIB) origin.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("seed uploaded %lld, web seed sent %lld, of %zu\n",
              static_cast<long long>(seed.Uploaded()), static_cast<long long>(origin.Sent()),
              content.size());
  // The web seed stops after its first MiB: most of the file must have come from the seed.
  return seed.Uploaded() * 2 > static_cast<std::int64_t>(content.size()) ? 0 : 1;
}
