// Replays the fuzz target over signed seed images and a fixed number of deterministic mutations,
// so that the normal build runs it too. "--write-seeds DIR" writes the seeds for libFuzzer.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pe/pe_file_view.h"
#include "sigcheck_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  for (SignFormat f : {SignFormat::TRAILER, SignFormat::TABLE2, SignFormat::TABLE3,
                       SignFormat::TABLE1, SignFormat::RESOURCE}) {
    seeds.push_back(MakeSignedImage(f, false));
    seeds.push_back(MakeSignedImage(f, true));
  }
  seeds.push_back(MakeImage());
  return seeds;
}

// One to eight edits, biased towards the headers and the certificate table where the parser
// decides.
Bytes Mutate(const Bytes& seed, std::mt19937& random) {
  Bytes out = seed;
  PeFileView view;
  std::string error;
  view.Parse(seed, error);
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !out.empty(); ++e) {
    std::size_t at = random() % out.size();
    switch (random() % 6) {
      case 0: out[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
      case 1: out[random() % std::min<std::size_t>(out.size(), 1024)] = static_cast<std::uint8_t>(random()); break;
      case 2: {
        static const std::uint32_t INTERESTING[] = {0, 1, 7, 8, 0x7F, 0x80, 0xFF, 0x7FFFFFFF,
                                                    0x80000000u, 0xFFFFFFFFu, 664, 4096, 32768};
        at = random() % std::min<std::size_t>(out.size(), 1024);
        if (at + 4 <= out.size()) PutU32(out, at, INTERESTING[random() % std::size(INTERESTING)]);
        break;
      }
      case 3:
        if (view.certTableOffset != 0 && view.certTableOffset < out.size()) {
          at = view.certTableOffset + random() % (out.size() - view.certTableOffset);
          out[at] = static_cast<std::uint8_t>(random());
        }
        break;
      case 4: out.resize(at); break;
      default:
        if (view.securityEntryOffset + 8 <= out.size()) {
          PutU32(out, view.securityEntryOffset + 4 * (random() % 2), static_cast<std::uint32_t>(random()));
        }
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Bytes> seeds = Seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i) + ".dll";
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) return 1;
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), file);
      std::fclose(file);
    }
    return 0;
  }
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  std::mt19937 random(20120919);
  for (long i = 0; i < count; ++i) {
    const Bytes input = Mutate(seeds[random() % seeds.size()], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld passed, 0 failed\n", count + static_cast<long>(seeds.size()));
  return 0;
}
