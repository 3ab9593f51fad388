// A C stream on a file named by a path as the system spells paths.
#pragma once

#include <cstdio>
#include <filesystem>

// fopen's modes; null with errno set when the file cannot be opened.
std::FILE* OpenStdFile(const std::filesystem::path& path, const char* mode);
