// A fresh folder under the system's temporary folder, removed with everything in it afterwards
// (even when a test left it read-only).
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class CTempFolder {
 public:
  // <tmp>/<prefix>XXXXXX; throws when it cannot be made.
  explicit CTempFolder(const std::string& prefix = "nuvo-test-");
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::filesystem::path operator/(const std::string& relative) const { return path / relative; }

 private:
  std::filesystem::path path;
};

}  // namespace test_support
