#include "unique_folder.h"

#include <windows.h>

#include <random>
#include <stdexcept>

namespace test_support {

// CreateDirectoryW fails on a name that exists, so a folder it makes is new; the random name
// only keeps collisions rare.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent,
                                       const std::string& prefix) {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(LETTERS) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(LETTERS[pick(random)]);
    const std::filesystem::path path = parent / name;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + parent.string());
}

}  // namespace test_support
