// Writes test archives with minizip's zip interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace util_test {

struct ZipEntrySpec {
  std::string name;
  std::string data;
  bool deflate = true;
  std::uint32_t dosDateTime = 0x4E214A5C;  // 2019-01-01 09:18:56
  std::uint32_t externalAttributes = 0;
  std::string password;  // encrypts the entry when set
  // Raw entries store data as given, with the stated size and check value.
  bool raw = false;
  std::uint64_t rawUncompressedSize = 0;
  std::uint32_t rawCrc = 0;
};

// Throws when the archive cannot be written.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries);

// Raw deflate stream of data, for raw entries.
std::string DeflateRaw(const std::string& data);
std::uint32_t Crc32(const std::string& data);

constexpr std::uint32_t UNIX_SYMLINK_ATTRIBUTES = 0120777u << 16;

// DOS date (high half) and time (low half).
constexpr std::uint32_t DosDateTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                                    unsigned minute, unsigned second) {
  const std::uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
  const std::uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  return (date << 16) | time;
}

}  // namespace util_test
