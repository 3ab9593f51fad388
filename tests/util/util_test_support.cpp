#include "util_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/utf_codec.h"

namespace util_test {

CScratchFolder::CScratchFolder() {
  std::random_device seed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("nuvo-util-" + std::to_string(seed()));
    if (fs::create_directory(candidate)) {
      root = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

CScratchFolder::~CScratchFolder() {
  std::error_code ignored;
  // Read-only folders left by a test would stop the removal.
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root, ignored);
}

std::u16string Wide(const std::string& text) { return utf::Utf8ToUtf16(text); }

std::u16string Wide(const fs::path& path) { return Wide(path.string()); }

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsOwnerWritable(const fs::path& path) {
  return (fs::symlink_status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += '/';
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace util_test
