/*
 * Lays out a PE image from a spec, and adds entries to an image's certificate table. WritePeImage
 * first gives each section its address and file position, then builds the resource section, whose
 * data entries need its address, and only then allocates a zero-filled buffer for headers and
 * data. Fields it does not write, the checksum among them, stay zero. Certificates come last,
 * since AppendCertificate parses the finished headers and needs the table to end the file.
 */
#include "pe/pe_image_writer.h"

#include <algorithm>
#include <map>

#include "pe/pe_file_view.h"

namespace {

constexpr std::uint32_t SECTION_HEADER_SIZE = 40;

// The resource section's bytes for a section placed at rva: directories, then data entries, then
// the data.
Bytes BuildResourceSection(const std::vector<PeResource>& resources, std::uint32_t rva) {
  // The maps sort types, ids and languages in ascending order, as the PE format requires of
  // numeric resource entries. They hold pointers into resources, which must stay unchanged
  // meanwhile.
  std::map<std::uint16_t, std::map<std::uint16_t, std::map<std::uint16_t, const PeResource*>>> tree;
  for (const PeResource& r : resources) tree[r.type][r.id][r.language] = &r;
  auto directorySize = [](std::size_t entries) { return 16 + 8 * static_cast<std::uint32_t>(entries); };
  // First pass: where everything goes.
  std::uint32_t directoriesEnd = directorySize(tree.size());
  // There is one directory per type and one per id. A single resource needs root, type and id
  // directories of 24 bytes each, so data entries start at 72 and data at 88.
  for (const auto& [type, ids] : tree) {
    directoriesEnd += directorySize(ids.size());
    for (const auto& [id, languages] : ids) directoriesEnd += directorySize(languages.size());
  }
  const std::uint32_t dataEntriesStart = directoriesEnd;
  const std::uint32_t dataStart = dataEntriesStart + 16 * static_cast<std::uint32_t>(resources.size());
  // Directories and data entries are allocated up front and patched by offset, while the data is
  // appended behind them.
  Bytes out(dataStart, 0);
  std::uint32_t nextDirectory = directorySize(tree.size());
  std::uint32_t nextDataEntry = dataEntriesStart;
  auto writeDirectoryHeader = [&](std::uint32_t at, std::size_t idEntries) {
    PutU16(out, at + 14, static_cast<std::uint16_t>(idEntries));
  };
  writeDirectoryHeader(0, tree.size());
  std::uint32_t rootSlot = 16;
  for (const auto& [type, ids] : tree) {
    const std::uint32_t typeDirectory = nextDirectory;
    nextDirectory += directorySize(ids.size());
    PutU32(out, rootSlot, type);
    // The high bit marks a subdirectory; the language entries below lack it and point to a data
    // entry.
    PutU32(out, rootSlot + 4, 0x80000000u | typeDirectory);
    rootSlot += 8;
    writeDirectoryHeader(typeDirectory, ids.size());
    std::uint32_t typeSlot = typeDirectory + 16;
    for (const auto& [id, languages] : ids) {
      const std::uint32_t idDirectory = nextDirectory;
      nextDirectory += directorySize(languages.size());
      PutU32(out, typeSlot, id);
      PutU32(out, typeSlot + 4, 0x80000000u | idDirectory);
      typeSlot += 8;
      writeDirectoryHeader(idDirectory, languages.size());
      std::uint32_t languageSlot = idDirectory + 16;
      for (const auto& [language, resource] : languages) {
        PutU32(out, languageSlot, language);
        PutU32(out, languageSlot + 4, nextDataEntry);
        languageSlot += 8;
        PadTo(out, 8);
        const auto dataOffset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), resource->data.begin(), resource->data.end());
        // A data entry holds an RVA and not an offset within the section: data at 88 in a section
        // at 0x3000 becomes 0x3058.
        PutU32(out, nextDataEntry, rva + dataOffset);
        PutU32(out, nextDataEntry + 4, static_cast<std::uint32_t>(resource->data.size()));
        nextDataEntry += 16;
      }
    }
  }
  return out;
}

void WriteDosHeader(Bytes& image, const PeImageSpec& spec, std::uint32_t lfanew) {
  PutU16(image, 0, 0x5A4D);
  PutU16(image, 2, 0x90);
  PutU16(image, 4, 3);
  PutU16(image, 8, 4);
  PutU16(image, 16, 0xFFFF);
  PutU16(image, 24, 0x40);
  PutU32(image, 60, lfanew);
  static const char STUB[] = "\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21"
                             "This program cannot be run in DOS mode.\r\r\n$";
  // sizeof gives the length because the stub contains a zero byte. Its 57 bytes end at 121, short
  // of offset 128, where the PE header or the stub block begins.
  std::copy(STUB, STUB + sizeof(STUB) - 1, image.begin() + 64);
  if (spec.dosStubBlock) {
    PutU32(image, 128, PE_DOS_STUB_BLOCK_MAGIC);
    // Fills the block after its magic with a fixed pattern, i * 7 cut to a byte, so i = 37 gives
    // 259 - 256 = 3.
    for (std::uint32_t i = 4; i < 144; ++i) image[128 + i] = static_cast<std::uint8_t>(i * 7);
  }
}

}  // namespace

// The section list is copied because .rsrc is added to it. Both alignments in the spec must be
// nonzero, since AlignUp divides by them.
Bytes WritePeImage(const PeImageSpec& spec) {
  std::vector<PeSection> sections = spec.sections;
  const std::uint32_t lfanew = spec.dosStubBlock ? 272 : 128;
  const std::uint32_t optionalSize = spec.pe32Plus ? 240 : 224;
  const std::uint32_t sectionCount =
      static_cast<std::uint32_t>(sections.size()) + (spec.resources.empty() ? 0 : 1);
  // For PE32 with one section and no stub block this is 128 + 24 + 224 + 40 = 416, rounded up to
  // 512.
  const std::uint32_t headersSize = AlignUp(
      lfanew + 24 + optionalSize + SECTION_HEADER_SIZE * sectionCount, spec.fileAlignment);

  // Virtual and file placement of every section.
  std::uint32_t rva = AlignUp(headersSize, spec.sectionAlignment);
  std::uint32_t fileOffset = headersSize;
  struct Placed { std::uint32_t rva, virtualSize, fileOffset, rawSize; };
  std::vector<Placed> placed;
  // Entries in placed match sections by index, so sections have to be placed in list order. With
  // the default alignments, 0x201 data bytes take 0x400 bytes in the file and 0x1000 in memory.
  auto place = [&](const PeSection& s) {
    const std::uint32_t virtualSize =
        s.virtualSize != 0 ? s.virtualSize : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(s.data.size()));
    const std::uint32_t rawSize = AlignUp(static_cast<std::uint32_t>(s.data.size()), spec.fileAlignment);
    placed.push_back({rva, virtualSize, rawSize == 0 ? 0 : fileOffset, rawSize});
    rva += AlignUp(std::max(virtualSize, rawSize), spec.sectionAlignment);
    fileOffset += rawSize;
  };
  for (const PeSection& s : sections) place(s);
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
  if (!spec.resources.empty()) {
    resourceRva = rva;
    // The section's bytes contain its own address, so it is built after the others are placed and
    // then put at that same rva.
    PeSection rsrc{".rsrc", BuildResourceSection(spec.resources, resourceRva), 0, PE_SECTION_RDATA};
    resourceSize = static_cast<std::uint32_t>(rsrc.data.size());
    sections.push_back(std::move(rsrc));
    place(sections.back());
  }

  Bytes image(fileOffset, 0);
  WriteDosHeader(image, spec, lfanew);
  std::copy_n("PE\0\0", 4, image.begin() + lfanew);
  const std::uint32_t fileHeader = lfanew + 4;
  PutU16(image, fileHeader, spec.machine != 0 ? spec.machine
                                              : (spec.pe32Plus ? PE_MACHINE_AMD64 : PE_MACHINE_I386));
  PutU16(image, fileHeader + 2, static_cast<std::uint16_t>(sectionCount));
  PutU32(image, fileHeader + 4, spec.timeDateStamp);
  PutU16(image, fileHeader + 16, static_cast<std::uint16_t>(optionalSize));
  PutU16(image, fileHeader + 18, spec.pe32Plus ? 0x2022 : spec.fileCharacteristics);

  const std::uint32_t opt = lfanew + 24;
  PutU16(image, opt, spec.pe32Plus ? 0x20B : 0x10B);
  image[opt + 2] = 14;
  std::uint32_t codeSize = 0;
  std::uint32_t dataSize = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    ((sections[i].characteristics & 0x20) ? codeSize : dataSize) += placed[i].rawSize;
  }
  PutU32(image, opt + 4, codeSize);
  PutU32(image, opt + 8, dataSize);
  PutU32(image, opt + 20, placed.empty() ? 0 : placed.front().rva);
  if (spec.pe32Plus) {
    // ImageBase is 8 bytes at 24 in PE32+, but 4 bytes at 28 in PE32, which has BaseOfData at 24.
    PutU64(image, opt + 24, 0x180000000ull);
  } else {
    PutU32(image, opt + 28, 0x10000000u);
  }
  PutU32(image, opt + 32, spec.sectionAlignment);
  PutU32(image, opt + 36, spec.fileAlignment);
  PutU16(image, opt + 40, 6);
  PutU16(image, opt + 48, 6);
  // rva has moved past the last section by now, so it is the size of the image in memory.
  PutU32(image, opt + 56, rva);
  PutU32(image, opt + 60, headersSize);
  PutU16(image, opt + 68, spec.subsystem);
  PutU16(image, opt + 70, 0x0140);
  const std::uint32_t directories = spec.pe32Plus ? opt + 112 : opt + 96;
  if (spec.pe32Plus) {
    PutU64(image, opt + 72, 0x100000);
    PutU64(image, opt + 80, 0x1000);
    PutU64(image, opt + 88, 0x100000);
    PutU64(image, opt + 96, 0x1000);
    PutU32(image, opt + 108, 16);
  } else {
    PutU32(image, opt + 72, 0x100000);
    PutU32(image, opt + 76, 0x1000);
    PutU32(image, opt + 80, 0x100000);
    PutU32(image, opt + 84, 0x1000);
    PutU32(image, opt + 92, 16);
  }
  PutU32(image, directories + 2 * 8, resourceRva);
  PutU32(image, directories + 2 * 8 + 4, resourceSize);

  std::uint32_t header = opt + optionalSize;
  for (std::size_t i = 0; i < sections.size(); ++i, header += SECTION_HEADER_SIZE) {
    const PeSection& s = sections[i];
    std::copy_n(s.name.begin(), std::min<std::size_t>(8, s.name.size()), image.begin() + header);
    PutU32(image, header + 8, placed[i].virtualSize);
    PutU32(image, header + 12, placed[i].rva);
    PutU32(image, header + 16, placed[i].rawSize);
    PutU32(image, header + 20, placed[i].fileOffset);
    PutU32(image, header + 36, s.characteristics);
    // An empty section copies nothing, so its file offset of 0 does not touch the headers.
    std::copy(s.data.begin(), s.data.end(), image.begin() + placed[i].fileOffset);
  }
  std::string error;
  for (const Bytes& certificate : spec.certificates) AppendCertificate(image, certificate, error);
  return image;
}

Bytes BuildWinCertificate(std::uint16_t revision, std::uint16_t type, const Bytes& content) {
  Bytes entry;
  AppendU32(entry, static_cast<std::uint32_t>(8 + content.size()));
  AppendU16(entry, revision);
  AppendU16(entry, type);
  entry.insert(entry.end(), content.begin(), content.end());
  return entry;
}

// A 140-byte entry added to a 1024-byte file without a table puts the table at 1024, pads the file
// to 1168 and records a size of 144.
bool AppendCertificate(Bytes& image, const Bytes& entry, std::string& error) {
  PeFileView view;
  if (!view.Parse(image, error)) return false;
  std::uint32_t tableOffset = view.certTableOffset;
  std::uint32_t tableSize = view.certTableSize;
  if (tableOffset == 0 || tableSize == 0) {
    PadTo(image, 8);
    tableOffset = static_cast<std::uint32_t>(image.size());
    tableSize = 0;
  } else if (static_cast<std::uint64_t>(tableOffset) + tableSize != image.size()) {
    // New entries go to the end of the file, so with other data behind the table they would not be
    // adjacent to it.
    error = "the certificate table does not end the file";
    return false;
  }
  image.insert(image.end(), entry.begin(), entry.end());
  PadTo(image, 8);
  tableSize = static_cast<std::uint32_t>(image.size() - tableOffset);
  PutU32(image, view.securityEntryOffset, tableOffset);
  PutU32(image, view.securityEntryOffset + 4, tableSize);
  return true;
}
