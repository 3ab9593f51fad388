// Files for the Relay tests: a fresh temporary folder per test, small files, and ZIP archives
// with whatever entry names a test needs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "read_all.h"
#include "temp_folder.h"

// The shared temporary folder, with its paths in the worker's UTF-16 form.
class CTempFolder : public test_support::CTempFolder {
 public:
  CTempFolder() : test_support::CTempFolder("relay-test-") {}
  std::u16string Wide(const std::filesystem::path& relative = {}) const;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
using test_support::ReadAll;
// Entries in the order given; a name ending in '/' is a folder entry.
void WriteZip(const std::filesystem::path& archive,
              const std::vector<std::pair<std::string, std::string>>& entries);
std::u16string Wide(const std::filesystem::path& path);
// Names directly inside folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);
