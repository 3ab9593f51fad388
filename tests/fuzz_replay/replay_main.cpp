// Stands in for libFuzzer in the normal build: runs a fuzz target's entry point over its seed
// corpus, then over a fixed number of mutations of those seeds from a fixed random seed, so the
// run is the same every time. A broken invariant aborts inside the entry point.
//
// Usage: <target>_replay corpus-folder [mutations]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Loads the regular files of one folder, sorted by path, and passes each to the entry point
// unchanged before passing it mutated copies. main drives the run, and CMutator edits one buffer
// in place. Every random choice draws from the same generator, so each mutation depends on all
// draws before it, and adding or reordering an edit changes the rest of the run. The seed list
// must be loaded and hold at least one entry before mutation starts, because splicing picks from
// it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t RANDOM_SEED = 0x4E55564Fu;
constexpr int DEFAULT_MUTATIONS = 5000;
// Limits mutated inputs only; the first pass hands over seed files at their full size.
constexpr std::size_t MAX_INPUT = 64 * 1024;

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CMutator {
 public:
  explicit CMutator(std::uint32_t seed) : random(seed) {}

  // One to four edits of the kinds libFuzzer makes most often.
  void Mutate(Bytes& data, const std::vector<Bytes>& seeds) {
    // Pick(4) yields 0 to 3, so one to four steps run. An edit that finds the buffer empty or too
    // short still uses up its step.
    const std::size_t steps = 1 + Pick(4);
    for (std::size_t s = 0; s < steps; ++s) {
      switch (Pick(7)) {
        case 0: FlipBit(data); break;
        case 1: SetByte(data); break;
        case 2: InsertBytes(data); break;
        case 3: EraseBytes(data); break;
        case 4: DuplicateChunk(data); break;
        case 5: StoreBoundary(data); break;
        default: SpliceSeed(data, seeds); break;
      }
    }
    // The cut comes after all steps, so the buffer may run past the limit between edits.
    if (data.size() > MAX_INPUT) data.resize(MAX_INPUT);
  }

 private:
  // A uniform draw from 0 to bound - 1. Bound 0 returns 0 without drawing, since bound - 1 would
  // wrap to the largest size_t; callers must still rule out an empty buffer before indexing with
  // the result.
  std::size_t Pick(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  }
  std::ptrdiff_t At(std::size_t offset) { return static_cast<std::ptrdiff_t>(offset); }

  void FlipBit(Bytes& data) {
    if (!data.empty()) data[Pick(data.size())] ^= static_cast<std::uint8_t>(1u << Pick(8));
  }
  void SetByte(Bytes& data) {
    if (!data.empty()) data[Pick(data.size())] = static_cast<std::uint8_t>(Pick(256));
  }
  void InsertBytes(Bytes& data) {
    const std::size_t count = 1 + Pick(8);
    // The extra 1 allows the position after the last byte, which also lets an empty buffer grow
    // again.
    const std::size_t at = Pick(data.size() + 1);
    Bytes fresh(count);
    for (auto& b : fresh) b = static_cast<std::uint8_t>(Pick(256));
    data.insert(data.begin() + At(at), fresh.begin(), fresh.end());
  }
  void EraseBytes(Bytes& data) {
    if (data.empty()) return;
    const std::size_t at = Pick(data.size());
    // Clamped to the bytes left: in 10 bytes with at = 8, a drawn length of 16 erases 2.
    const std::size_t count = std::min(data.size() - at, 1 + Pick(16));
    data.erase(data.begin() + At(at), data.begin() + At(at + count));
  }
  void DuplicateChunk(Bytes& data) {
    if (data.empty()) return;
    const std::size_t at = Pick(data.size());
    const std::size_t count = std::min(data.size() - at, 1 + Pick(64));
    // The chunk is copied first because a vector must not insert a range of its own elements into
    // itself.
    const Bytes piece(data.begin() + At(at), data.begin() + At(at + count));
    const std::size_t to = Pick(data.size() + 1);
    data.insert(data.begin() + At(to), piece.begin(), piece.end());
  }
  // A little-endian boundary value over 1, 2 or 4 bytes: sizes and counts live there.
  void StoreBoundary(Bytes& data) {
    static constexpr std::uint32_t VALUES[] = {0,      1,          2,          3,
                                               4,      0x7F,       0x80,       0xFF,
                                               0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    static constexpr std::size_t WIDTHS[] = {1, 2, 4};
    const std::size_t width = WIDTHS[Pick(3)];
    if (data.size() < width) return;
    // The last valid start is size - width, so 4 bytes with width 4 leave only offset 0. The size
    // check above keeps the subtraction from wrapping.
    const std::size_t at = Pick(data.size() - width + 1);
    const std::uint32_t value = VALUES[Pick(std::size(VALUES))];
    for (std::size_t i = 0; i < width; ++i) {
      // Keeps only the low bytes that fit: 0x80000000 at width 2 stores two zero bytes.
      data[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
    }
  }
  void SpliceSeed(Bytes& data, const std::vector<Bytes>& seeds) {
    const Bytes& other = seeds[Pick(seeds.size())];
    if (other.empty()) return;
    const std::size_t from = Pick(other.size());
    const std::size_t count = std::min(other.size() - from, 1 + Pick(128));
    const std::size_t to = Pick(data.size() + 1);
    data.insert(data.begin() + At(to), other.begin() + At(from), other.begin() + At(from + count));
  }

  std::mt19937 random;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder [mutations]\n", argv[0]);
    return 2;
  }
  const int mutations = argc > 2 ? std::atoi(argv[2]) : DEFAULT_MUTATIONS;
  std::vector<std::filesystem::path> paths;
  // With an error code, a folder that cannot be opened gives an empty listing instead of an
  // exception, and the run ends at the "no seeds" message.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());  // the same order on every machine
  std::vector<Bytes> seeds;
  for (const auto& path : paths) seeds.push_back(ReadAll(path));
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }

  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  CMutator mutator(RANDOM_SEED);
  Bytes input;
  // With 3 seeds, rounds 0, 1 and 2 start from seeds 0, 1 and 2, round 3 mutates the result of
  // round 2 again, and round 4 starts afresh from seed 1.
  for (int i = 0; i < mutations; ++i) {
    // Mostly fresh mutations of a seed; sometimes keep mutating the last input to go deeper.
    if (i % 4 != 3 || input.empty()) input = seeds[static_cast<std::size_t>(i) % seeds.size()];
    mutator.Mutate(input, seeds);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%s: %zu seeds and %d mutations passed\n", argv[0], seeds.size(), mutations);
  return 0;
}
