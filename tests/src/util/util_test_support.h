// Scratch folders and small file helpers for the file-utility tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "read_all.h"
#include "temp_folder.h"

namespace util_test {

namespace fs = std::filesystem;

using CScratchFolder = test_support::CTempFolder;

// ASCII and UTF-8 paths to the worker's UTF-16 form.
std::u16string Wide(const std::string& text);
std::u16string Wide(const fs::path& path);

void WriteFile(const fs::path& path, const std::string& content);
using test_support::ReadAll;
bool IsOwnerWritable(const fs::path& path);
void MakeReadOnly(const fs::path& path);

// Why the link cases do not run on Windows.
inline constexpr const char* NO_LINKS_ON_WINDOWS =
    "mingw's libstdc++ cannot create symbolic links, and Wine makes none";

// Every entry below root, relative, sorted, folders with a trailing '/'; links are not followed.
std::vector<std::string> ListTree(const fs::path& root);

}  // namespace util_test
