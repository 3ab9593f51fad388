// A new folder <parent>/<prefix>XXXXXX that nobody else can have made or entered first; throws
// when it cannot be made. One implementation per system.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent,
                                       const std::string& prefix);

}  // namespace test_support
