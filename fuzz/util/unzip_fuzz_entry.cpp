/*
 * Each input is one round in a scratch folder kept for the whole process: the bytes are written as
 * an archive and extracted, everything under the root is walked, and then all but the archive is
 * deleted so that the next round starts without leftovers. The extractor's own result is not
 * looked at, so refusing a damaged archive is fine; only what is left on disk is judged.
 */
#include "unzip_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "util/unzip_to_folder.h"

namespace {

namespace fs = std::filesystem;

// Escapes of up to this many levels would still land inside the scratch folder.
const char* const NESTING = "a/b/c/d";

struct CScratch {
  fs::path root;
  CScratch() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("nuvo-unzip-fuzz-" + std::to_string(seed()));
    fs::create_directories(root);
  }
  // Runs at normal process exit. Abort skips static destructors, so after a violation the scratch
  // folder stays on disk.
  ~CScratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

[[noreturn]] void Violation(const std::string& what) {
  std::fprintf(stderr, "unzip fuzz: %s\n", what.c_str());
  std::abort();
}

void CheckTree(const fs::path& root, const fs::path& archive, const fs::path& destination) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (path == archive) continue;
    const std::string relative = fs::relative(path, destination).generic_string();
    // The destination itself gives ".", its parent a/b/c gives "..", and a/b gives "../..";
    // testing for "../" with its slash keeps a file named "..x" counted as inside.
    const bool inside = relative != ".." && relative.rfind("../", 0) != 0;
    if (!inside) {
      // Only the folders leading to the destination may sit outside it.
      const std::string fromRoot = fs::relative(path, root).generic_string();
      if (!it->is_directory(error) || std::string(NESTING).rfind(fromRoot, 0) != 0) {
        Violation("written outside the destination: " + path.string());
      }
      continue;
    }
    if (it->is_symlink(error)) Violation("symbolic link created: " + path.string());
    if (path.filename().string().rfind(".~nz", 0) == 0) {
      Violation("unfinished file left: " + path.string());
    }
  }
}

}  // namespace

void RunUnzipFuzzInput(const std::uint8_t* data, std::size_t size) {
  static CScratch scratch;
  const fs::path archive = scratch.root / "input.zip";
  const fs::path destination = scratch.root / NESTING;
  {
    // The inner scope closes the stream, so the archive is flushed to disk before the extractor
    // opens it.
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  UnzipToFolder(Wide(archive.string()), Wide(destination.string() + "/"), ZipMessageSink());
  CheckTree(scratch.root, archive, destination);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch.root, ignored)) {
    if (entry.path() != archive) fs::remove_all(entry.path(), ignored);
  }
}
