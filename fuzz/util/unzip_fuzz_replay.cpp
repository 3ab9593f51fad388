// Deterministic stand-in for the fuzzer in ordinary builds: every seed archive, then a fixed
// number of mutations of them from a fixed seed, through the same entry point.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "unzip_fuzz_entry.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, which then runs as an empty archive.
Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies one to four random edits, each on the result of the one before. An earlier edit can
// leave the data empty or very short, hence the size checks in the cases.
void Mutate(Bytes& data, std::mt19937& random) {
  // Gives a value from 0 to bound - 1, and 0 for a bound of 0, where bound - 1 would wrap around.
  auto pick = [&](std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    switch (pick(6)) {
      case 0:  // flip a bit
        if (!data.empty()) data[pick(data.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:  // random byte
        if (!data.empty()) data[pick(data.size())] = static_cast<std::uint8_t>(pick(256));
        break;
      case 2: {  // a boundary value over a little-endian field
        static constexpr std::uint32_t VALUES[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF,
                                                   0xFFFFFFFF, 0x80000000};
        if (data.size() >= 4) {
          // Leaves room for the wider write: with 10 bytes, at is 0 to 6, so four bytes end at
          // index 9 at the latest.
          const std::size_t at = pick(data.size() - 3);
          const std::uint32_t value = VALUES[pick(std::size(VALUES))];
          const std::size_t width = pick(2) == 0 ? 2 : 4;
          for (std::size_t i = 0; i < width; ++i) data[at + i] = (value >> (8 * i)) & 0xFF;
        }
        break;
      }
      case 3:  // truncate
        // The new size runs from 0 to the current size, so this can empty the data or leave it
        // unchanged.
        data.resize(pick(data.size() + 1));
        break;
      case 4: {  // cut a piece out
        if (data.size() > 2) {
          const std::size_t at = pick(data.size());
          // Clipped to the bytes left: with 10 bytes, at 7 and a drawn length of 21, 3 are
          // removed.
          const std::size_t length = std::min(data.size() - at, 1 + pick(32));
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        break;
      }
      default: {  // duplicate a piece
        if (!data.empty()) {
          const std::size_t at = pick(data.size());
          const std::size_t length = std::min(data.size() - at, 1 + pick(64));
          // Copied out first, since inserting a vector's own range into itself is undefined.
          Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + length));
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size())), piece.begin(),
                      piece.end());
        }
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder [mutations]\n", argv[0]);
    return 2;
  }
  const int mutations = argc > 2 ? std::atoi(argv[2]) : 3000;
  std::vector<Bytes> seeds;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  // Directory order is unspecified; sorting fixes which seed meets which random draws.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) seeds.push_back(ReadAll(path));
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  for (const Bytes& seed : seeds) RunUnzipFuzzInput(seed.data(), seed.size());

  // One generator serves all rounds, so a round's edits depend on the draws of every round before
  // it.
  std::mt19937 random(20240611u);
  for (int i = 0; i < mutations; ++i) {
    Bytes input = seeds[static_cast<std::size_t>(i) % seeds.size()];
    Mutate(input, random);
    RunUnzipFuzzInput(input.data(), input.size());
  }
  std::printf("replayed %zu seeds and %d mutations\n", seeds.size(), mutations);
  return 0;
}
