#include "relay_test_files.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <zip.h>

#include "util/zip_platform_io.h"

std::u16string CTempFolder::Wide(const std::filesystem::path& relative) const {
  return ::Wide(relative.empty() ? Path() : Path() / relative);
}

std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteZip(const std::filesystem::path& archive,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  // zipOpen64 takes a char path; on Windows a path's native string is wide.
  zlib_filefunc64_def functions{};
  FillPlatformFileFunctions(&functions);
  const std::u16string widePath = archive.u16string();
  zipFile zip = zipOpen2_64(&widePath, APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr) throw std::runtime_error("cannot create " + archive.string());
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    if (!content.empty()) {
      zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    }
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
