// Times a file moved between two libtorrent sessions over loopback, for choosing a disk back
// end: relay_swarm_probe <MiB> <default|pread|mmap> [folder]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "loopback_swarm.h"

// Parses the size and back end, runs one transfer with a 600 s bound and prints its timings. Exits
// with 0 for a complete file, 1 for an incomplete one or an exception, and 2 for wrong arguments.
int main(int argc, char** argv) {
  relay_swarm_probe::EDiskBackend backend{};
  if (argc < 3 || !relay_swarm_probe::ParseDiskBackend(argv[2], backend)) {
    std::fprintf(stderr, "usage: %s <MiB> <default|pread|mmap> [folder]\n", argv[0]);
    return 2;
  }
  // MiB to bytes: 64 becomes 67108864. Text that is no number gives 0.
  const std::uint64_t size = std::strtoull(argv[1], nullptr, 10) << 20;
  const std::filesystem::path folder =
      argc > 3 ? std::filesystem::path(argv[3])
               : std::filesystem::temp_directory_path() / "nuvo-swarm-probe";
  try {
    // The whole folder is deleted before and after the run, so one named on the command line must
    // hold nothing worth keeping.
    std::filesystem::remove_all(folder);
    const auto run = relay_swarm_probe::MoveFileBetweenSessions(folder, size, backend,
                                                                std::chrono::seconds(600));
    std::filesystem::remove_all(folder);
    // Milliseconds to seconds: 256 MiB in 2000 ms prints 128.0 MiB/s. A zero time prints 0.0
    // instead of dividing.
    const double seconds = static_cast<double>(run.transfer.count()) / 1000.0;
    std::printf("%s %s MiB: seed check %lld ms, transfer %lld ms (%.1f MiB/s), %s\n", argv[2],
                argv[1], static_cast<long long>(run.seedCheck.count()),
                static_cast<long long>(run.transfer.count()),
                seconds > 0 ? static_cast<double>(size >> 20) / seconds : 0.0,
                run.complete ? "complete" : "INCOMPLETE");
    for (const auto& line : run.disconnects) std::printf("  %s\n", line.c_str());
    return run.complete ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_swarm_probe: %s\n", e.what());
    return 1;
  }
}
