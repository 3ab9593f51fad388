// Minimal PE images for tests: valid headers, one section, and (optionally) an RT_VERSION
// resource whose VS_VERSIONINFO block holds a fixed file version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace fixture {

struct PeFixtureOptions {
  std::array<std::uint16_t, 4> fileVersion{5, 0, 1234, 7};  // major, minor, build, revision
  bool withVersionResource = true;
  bool pe32Plus = false;  // PE32+ (machine x86-64) instead of PE32 (machine i386)
};

// Where the fields a test may want to corrupt sit in the file.
struct PeFixtureLayout {
  std::size_t lfanewOffset = 0x3C;
  std::size_t sectionCountOffset = 0;      // COFF NumberOfSections (16 bits)
  std::size_t optionalHeaderOffset = 0;
  std::size_t resourceDirectoryOffset = 0; // data directory 2: RVA, then size
  std::size_t sectionTableOffset = 0;
  std::size_t resourceRootOffset = 0;      // file offset of the root (type) directory
  std::size_t nameDirectoryOffset = 0;
  std::size_t languageDirectoryOffset = 0;
  std::size_t dataEntryOffset = 0;         // IMAGE_RESOURCE_DATA_ENTRY: RVA, size, ...
  std::size_t versionBlockOffset = 0;
  std::size_t versionBlockSize = 0;
};

struct PeFixture {
  std::vector<std::uint8_t> bytes;
  PeFixtureLayout layout;
};

PeFixture BuildPeFixture(const PeFixtureOptions& options = {});

// Writes the image to path; false when it cannot be written.
bool WritePeFixture(const std::filesystem::path& path, const PeFixtureOptions& options = {});
bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace fixture
