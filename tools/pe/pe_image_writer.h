// Writes genuine PE images (PE32 or PE32+): headers, sections, a resource tree and a certificate
// table. Used by the tests' fixtures, the signer and the module-image packer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_bytes.h"

constexpr std::uint16_t PE_MACHINE_I386 = 0x014C;
constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t PE_SUBSYSTEM_NATIVE = 1;
constexpr std::uint16_t PE_SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t PE_RT_RCDATA = 10;
constexpr std::uint16_t PE_RT_VERSION = 16;
constexpr std::uint32_t PE_SECTION_CODE = 0x60000020;  // code, execute, read
constexpr std::uint32_t PE_SECTION_DATA = 0xC0000040;  // initialised data, read, write
constexpr std::uint32_t PE_SECTION_RDATA = 0x40000040;  // initialised data, read
constexpr std::uint32_t PE_DOS_STUB_BLOCK_MAGIC = 0x82C8851F;

struct PeSection {
  std::string name;  // at most 8 bytes
  Bytes data;
  std::uint32_t virtualSize = 0;  // 0: the data's size
  std::uint32_t characteristics = PE_SECTION_DATA;
};

struct PeResource {
  std::uint16_t type = PE_RT_RCDATA;
  std::uint16_t id = 0;
  std::uint16_t language = 0x0409;
  Bytes data;
};

struct PeImageSpec {
  bool pe32Plus = false;
  std::uint16_t machine = 0;  // 0: i386 for PE32, AMD64 for PE32+
  std::uint16_t subsystem = PE_SUBSYSTEM_WINDOWS_GUI;
  std::uint16_t fileCharacteristics = 0x2102;  // executable, 32-bit machine, DLL
  std::uint32_t timeDateStamp = 0;
  // The 144-byte block at offset 128 that starts with PE_DOS_STUB_BLOCK_MAGIC; the PE header then
  // moves to 272.
  bool dosStubBlock = false;
  std::vector<PeSection> sections;
  // Placed in a ".rsrc" section after the others.
  std::vector<PeResource> resources;
  // Whole WIN_CERTIFICATE entries, placed 8-aligned at the end of the file.
  std::vector<Bytes> certificates;
  std::uint32_t fileAlignment = 0x200;
  std::uint32_t sectionAlignment = 0x1000;
};

Bytes WritePeImage(const PeImageSpec& spec);

// A WIN_CERTIFICATE entry: dwLength, wRevision, wCertificateType, then content.
Bytes BuildWinCertificate(std::uint16_t revision, std::uint16_t type, const Bytes& content);

// Appends an entry to the image's certificate table (made at the 8-aligned end of the file when
// there is none), padding it to 8 bytes. The table must end the file. False with a reason.
bool AppendCertificate(Bytes& image, const Bytes& entry, std::string& error);

// The VS_VERSIONINFO block of an RT_VERSION resource.
struct VersionInfoSpec {
  std::uint16_t fileVersion[4] = {1, 0, 0, 0};
  std::uint16_t productVersion[4] = {1, 0, 0, 0};
  std::uint16_t language = 0x0409;
  std::uint16_t codePage = 1200;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // e.g. {u"FileVersion", u"1.0"}
};
Bytes BuildVersionInfo(const VersionInfoSpec& spec);
