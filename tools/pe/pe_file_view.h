// A bounds-checked look at a PE image in memory: where the signature-relevant fields and the
// resources lie. The signer's own reading, independent of the verifier's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/pe_bytes.h"

struct PeSectionHeader {
  std::string name;
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t sizeOfRawData = 0;
  std::uint32_t pointerToRawData = 0;
};

struct PeResourceLocation {
  std::uint32_t rootOffset = 0;  // file offset of the resource directory root
  std::uint32_t dataOffset = 0;  // file offset of the resource's data
  std::uint32_t size = 0;
};

class PeFileView {
 public:
  // False with a reason when the headers are not those of a PE image.
  bool Parse(const Bytes& image, std::string& error);
  // The first language of resource type/id; nullopt when absent.
  std::optional<PeResourceLocation> FindResource(const Bytes& image, std::uint16_t type,
                                                 std::uint16_t id) const;
  std::optional<std::uint32_t> RvaToOffset(std::uint32_t rva, std::uint32_t length) const;
  // The trailer signature's driver case: the DOS-stub block, PE32, native and an INIT section.
  bool ZeroesDosStubBlock() const;

  std::uint32_t lfanew = 0;
  std::uint32_t optionalHeaderOffset = 0;
  bool pe32Plus = false;
  std::uint16_t subsystem = 0;
  std::uint32_t checksumOffset = 0;
  std::uint32_t securityEntryOffset = 0;
  std::uint32_t certTableOffset = 0;
  std::uint32_t certTableSize = 0;
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
  std::uint32_t headersEnd = 0;
  bool dosStubBlock = false;
  std::vector<PeSectionHeader> sections;
};

// The standard PE checksum: 16-bit words summed with the CheckSum field as zero, folded, plus
// the file size.
std::uint32_t ComputePeChecksum(const Bytes& image, std::uint32_t checksumOffset);
// Writes the computed checksum into the image; false when it is no PE image.
bool FixPeChecksum(Bytes& image);
