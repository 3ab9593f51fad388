// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/code_page.h"
#include "read_all.h"
#include "temp_folder.h"

namespace fixture {

using CTestFolder = test_support::CTempFolder;

// The path's own UTF-16 form: on Windows string() would go through the ANSI code page.
inline std::u16string U16(const std::filesystem::path& path) { return path.u16string(); }

using test_support::ReadAll;

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace fixture
