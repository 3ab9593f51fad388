// sigcheck_bench_images DIR MIB: writes DIR/trailer.dll, DIR/table.dll and DIR/resource.dll,
// each a signed PE image of about MIB MiB, signed with the build's keys.
// sigcheck_bench_check FILE: times CheckFileSignatureByPath and prints "seconds peak-rss-kib".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pe/pe_image_writer.h"
#include "pe/platform_signer.h"
#include "platform/code_page.h"
#include "sigcheck/kv_check_certificate.h"

namespace {

// Does one of two jobs, picked by the first argument: writing one signed image per signature
// format, or checking a single file and printing time and memory. The peak comes from the kernel's
// high-water mark for the whole process, so the two jobs belong in separate runs; building images
// first would raise the figure. A status file without that mark gives -1.
long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; strtol then passes over blanks and stops at the unit,
    // so "VmHWM:   5120 kB" gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int WriteImages(const std::string& dir, long mib) {
  PeImageSpec spec;
  Bytes data(static_cast<std::size_t>(mib) << 20);
  // A cheap repeatable pattern: index 0 gives 0 and index 1 gives 187.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  spec.sections.push_back({".text", std::move(data), 0, PE_SECTION_CODE});
  struct Format { const char* name; const char* keyFile; } formats[] = {
      {"trailer", NUVO_DEFAULT_TRAILER_KEY}, {"table", NUVO_DEFAULT_TABLE_KEY},
      {"resource", NUVO_DEFAULT_RESOURCE_KEY}};
  for (const Format& f : formats) {
    // Each format starts from its own copy, so the extra resource doesn't leak into the shared
    // spec.
    PeImageSpec withResource = spec;
    // Has to be added before WritePeImage, because signing receives only the finished bytes.
    if (std::string(f.name) == "resource") withResource.resources.push_back({10, 737, 0x0409, Bytes(128, 0)});
    Bytes image = WritePeImage(withResource);
    std::string error;
    auto key = CRsaPrivateKey::Load(f.keyFile, error);
    bool ok = key != nullptr;
    // The names differ, so one signing call runs per pass, and none when the key failed to load.
    if (ok && std::string(f.name) == "trailer") ok = SignTrailer(image, *key, {}, error);
    if (ok && std::string(f.name) == "table") ok = SignTable(image, *key, {}, error);
    if (ok && std::string(f.name) == "resource") ok = SignResource(image, *key, error);
    // Stops at the first failure; images already written stay in the folder.
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
      return 1;
    }
    std::ofstream out(dir + "/" + f.name + ".dll", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) return 1;
  }
  return 0;
}

int TimeCheck(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  std::int32_t kind = -1;
  const bool valid = CheckFileSignatureByPath(platform::Utf8ToWide(path), &kind);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The third number is the signature kind, or -1 when the check fails. The clock was read before
  // the memory lookup, so that lookup isn't timed.
  std::printf("%.6f %ld %d\n", seconds, PeakResidentKib(), valid ? kind : -1);
  return valid ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "images") return WriteImages(argv[2], std::strtol(argv[3], nullptr, 10));
  if (argc == 3 && std::string(argv[1]) == "check") return TimeCheck(argv[2]);
  std::fprintf(stderr, "usage: sigcheck_bench images DIR MIB | check FILE\n");
  return 2;
}
