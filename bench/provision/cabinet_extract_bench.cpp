// The module archive's unpacking against cabextract, on one 200 MB MSZIP cabinet made once per
// run with gcab (half text-like, half random data, so that both inflate paths are exercised).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "thunder_module/module_archive_completion.h"

namespace fs = std::filesystem;

namespace {

// 200u << 20 is 209,715,200 bytes, so each of the 8 files gets 26,214,400.
constexpr std::size_t TOTAL_BYTES = 200u << 20;
constexpr int FILES = 8;

// Everything is made in the constructor under one temporary root that the destructor removes. ok
// stays false unless gcab returns 0, and both benchmarks test it before they use cabinet.
struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/nuvo-cab-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    const fs::path source = root / "source";
    fs::create_directories(source / "download");
    std::mt19937_64 random(3);
    std::string files;
    for (int i = 0; i < FILES; ++i) {
      const std::string name = (i == 0 ? "" : "download/") + std::string("part") + std::to_string(i) + ".dll";
      std::string data(TOTAL_BYTES / FILES, '\0');
      // One 64-bit random number serves eight bytes. Even-numbered files XOR the 15-character text
      // with its top four bits, so only the low half of a letter changes; odd-numbered files take
      // all eight of its bytes. The fixed seed repeats the data on every run.
      for (std::size_t k = 0; k < data.size(); k += 8) {
        const std::uint64_t value = random();
        for (int b = 0; b < 8 && k + b < data.size(); ++b) {
          data[k + b] = i % 2 == 0 ? "thunder module "[(k + b) % 15] ^ static_cast<char>(value >> 60)
                                   : static_cast<char>(value >> (8 * b));
        }
      }
      // The temporary stream closes at the end of this statement, so the file is complete before
      // gcab reads it.
      std::ofstream(source / name, std::ios::binary) << data;
      files += " " + name;
    }
    cabinet = root / "XlModule.cab";
    const std::string command =
        "cd '" + source.string() + "' && gcab -c -z '" + cabinet.string() + "'" + files;
    ok = std::system(command.c_str()) == 0;
    fs::remove_all(source);
  }
  ~Fixture() { fs::remove_all(root); }
  fs::path root;
  fs::path cabinet;
  bool ok = false;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Widens byte by byte, which is right only for ASCII paths such as those built here.
std::u16string U16(const fs::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

void BM_CabinetIterator(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("gcab failed");
  const fs::path target = f.root / "ours";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    fs::create_directories(target);
    state.ResumeTiming();
    if (!ExtractCabinetTo(U16(f.cabinet), U16(target))) state.SkipWithError("extraction failed");
  }
  // Counts unpacked bytes, not the cabinet's size, so both benchmarks report throughput on the
  // same basis.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL_BYTES));
}

void BM_Cabextract(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("gcab failed");
  const fs::path target = f.root / "theirs";
  const std::string command = "cabextract -q -d '" + target.string() + "' '" +
                              f.cabinet.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    fs::create_directories(target);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cabextract failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL_BYTES));
}

}  // namespace

// Wall time is needed because cabextract works in a child process, whose CPU time is not charged
// to this one.
BENCHMARK(BM_CabinetIterator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cabextract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
