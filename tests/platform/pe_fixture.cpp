/*
 * Builds a small PE DLL image in memory and can save it to disk. Fields are appended in file order
 * by a little-endian writer, and the offsets of fields that tests may alter are noted as the write
 * position reaches them. Sizes known only when the section is complete start as zero and are
 * patched afterwards. The version block is assembled separately from nested nodes, innermost
 * first, and then copied in. Because position decides meaning, adding or dropping one field shifts
 * everything behind it.
 */
#include "pe_fixture.h"

#include <fstream>
#include <string>

namespace fixture {
namespace {

constexpr std::uint32_t SECTION_ALIGNMENT = 0x1000;
constexpr std::uint32_t FILE_ALIGNMENT = 0x200;
constexpr std::uint32_t SECTION_RVA = 0x1000;
constexpr std::uint32_t HEADERS_SIZE = 0x200;

// Appends to a vector it refers to but does not own. Callers also insert into that vector
// directly, which works because the reference is to the vector and not to its storage, so a
// reallocation does no harm.
class CWriter {
 public:
  std::vector<std::uint8_t>& bytes;

  std::size_t Size() const { return bytes.size(); }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Text(const std::u16string& text) {
    for (char16_t c : text) U16(c);
    U16(0);
  }
  // Alignment is counted from the start of the buffer and must not be zero.
  void PadTo(std::size_t alignment) {
    while (bytes.size() % alignment != 0) U8(0);
  }
  // Overwrites in place without growing the buffer, so all four bytes must already have been
  // written.
  void Put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void Put16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
};

// One version-resource node: wLength, wValueLength, wType, key, padding, value, children.
std::vector<std::uint8_t> VersionNode(const std::u16string& key,
                                      const std::vector<std::uint8_t>& value,
                                      std::uint16_t valueLength, std::uint16_t type,
                                      const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> node;
  CWriter w{node};
  // Holds the place of wLength, which is known only after the children are in.
  w.U16(0);
  w.U16(valueLength);
  w.U16(type);
  w.Text(key);
  w.PadTo(4);
  node.insert(node.end(), value.begin(), value.end());
  // Children start on multiples of 4, which keeps the padding inside them right too. The gap
  // before a child counts in this node's length: with version 5.0.1234.7, StringFileInfo ends at
  // byte 206 of the root node and VarFileInfo starts at 208.
  for (const auto& child : children) {
    w.PadTo(4);
    node.insert(node.end(), child.begin(), child.end());
  }
  w.Put16(0, static_cast<std::uint16_t>(node.size()));
  return node;
}

std::vector<std::uint8_t> StringValue(const std::u16string& text) {
  std::vector<std::uint8_t> value;
  CWriter w{value};
  w.Text(text);
  return value;
}

std::vector<std::uint8_t> VersionBlock(const std::array<std::uint16_t, 4>& v) {
  std::vector<std::uint8_t> fixed;
  CWriter w{fixed};
  // Each word packs two parts, high part first: 5.0.1234.7 gives 0x00050000 and 0x04D20007.
  // Widening before the shift keeps a part of 0x8000 or more out of the sign bit of int.
  const std::uint32_t ms = std::uint32_t{v[0]} << 16 | v[1];
  const std::uint32_t ls = std::uint32_t{v[2]} << 16 | v[3];
  w.U32(0xFEEF04BD);
  w.U32(0x00010000);
  w.U32(ms);
  w.U32(ls);
  w.U32(ms);
  w.U32(ls);
  w.U32(0x3F);
  w.U32(0);
  w.U32(0x00040004);
  w.U32(2);  // VFT_DLL
  w.U32(0);
  w.U32(0);
  w.U32(0);
  const std::string text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                           std::to_string(v[2]) + "." + std::to_string(v[3]);
  const std::u16string version(text.begin(), text.end());
  // A text value's length is counted in UTF-16 units with the terminator, so "5.0.1234.7" gives
  // 11. Binary values, such as the translation below, are counted in bytes.
  const auto fileVersion =
      VersionNode(u"FileVersion", StringValue(version), static_cast<std::uint16_t>(version.size() + 1), 1, {});
  // The key spells language 0409 and code page 04B0 in hex. The Translation bytes below name the
  // same pair in little-endian order, so change both together.
  const auto table = VersionNode(u"040904B0", {}, 0, 1, {fileVersion});
  const auto strings = VersionNode(u"StringFileInfo", {}, 0, 1, {table});
  const auto translation = VersionNode(u"Translation", {0x09, 0x04, 0xB0, 0x04}, 4, 0, {});
  const auto vars = VersionNode(u"VarFileInfo", {}, 0, 1, {translation});
  return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), 0,
                     {strings, vars});
}

}  // namespace

PeFixture BuildPeFixture(const PeFixtureOptions& options) {
  PeFixture result;
  PeFixtureLayout& layout = result.layout;
  std::vector<std::uint8_t>& bytes = result.bytes;
  CWriter w{bytes};
  const bool plus = options.pe32Plus;

  // DOS header.
  w.U16(0x5A4D);
  while (w.Size() < 0x3C) w.U8(0);
  w.U32(0x40);

  // PE signature and COFF header.
  w.U32(0x00004550);
  w.U16(plus ? 0x8664 : 0x014C);
  layout.sectionCountOffset = w.Size();
  w.U16(1);
  w.U32(0x5F000000);  // time stamp
  w.U32(0);
  w.U32(0);
  // Must equal the bytes written from here to the section table: 96 (PE32) or 112 (PE32+) plus 16
  // directories of 8 bytes.
  const std::uint16_t optionalSize = plus ? 240 : 224;
  w.U16(optionalSize);
  w.U16(plus ? 0x2022 : 0x2102);  // executable, DLL (and 32-bit machine for PE32)

  // Optional header.
  layout.optionalHeaderOffset = w.Size();
  w.U16(plus ? 0x20B : 0x10B);
  w.U8(14);
  w.U8(0);
  w.U32(0);  // size of code
  w.U32(FILE_ALIGNMENT);  // size of initialized data
  w.U32(0);
  w.U32(0);  // entry point
  w.U32(SECTION_RVA);  // base of code
  // Both branches write 8 bytes, so the fields after them keep the same offsets in either format
  // until the stack and heap sizes.
  if (plus) {
    w.U64(0x180000000ULL);
  } else {
    w.U32(SECTION_RVA);  // base of data
    w.U32(0x10000000);
  }
  w.U32(SECTION_ALIGNMENT);
  w.U32(FILE_ALIGNMENT);
  w.U16(6);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(6);
  w.U16(0);
  w.U32(0);
  // One alignment unit for the headers and one for the section, 0x2000 in all. This holds while
  // the section's contents fit in 0x1000 bytes.
  w.U32(SECTION_RVA + SECTION_ALIGNMENT);  // size of image
  w.U32(HEADERS_SIZE);
  w.U32(0);  // checksum
  w.U16(2);  // GUI
  w.U16(0x0140);
  for (int i = 0; i < 4; ++i) {
    if (plus) {
      w.U64(0x100000);
    } else {
      w.U32(0x100000);
    }
  }
  w.U32(0);
  w.U32(16);
  for (int i = 0; i < 16; ++i) {
    if (i == 2) layout.resourceDirectoryOffset = w.Size();
    w.U32(0);
    w.U32(0);
  }

  // Section table.
  layout.sectionTableOffset = w.Size();
  const char* name = options.withVersionResource ? ".rsrc" : ".text";
  for (int i = 0; i < 8; ++i) w.U8(static_cast<std::uint8_t>(i < 5 ? name[i] : 0));
  const std::size_t virtualSizeAt = w.Size();
  w.U32(0);
  w.U32(SECTION_RVA);
  const std::size_t rawSizeAt = w.Size();
  w.U32(0);
  w.U32(HEADERS_SIZE);
  w.U32(0);
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U32(options.withVersionResource ? 0x40000040 : 0x60000020);
  while (w.Size() < HEADERS_SIZE) w.U8(0);

  // Section data.
  const std::size_t sectionStart = w.Size();
  // Turns a file offset into an address in the loaded image: the section starts at 0x200 in the
  // file and at 0x1000 in memory, so offset 0x258 becomes 0x1058.
  const auto rva = [&](std::size_t fileOffset) {
    return static_cast<std::uint32_t>(SECTION_RVA + (fileOffset - sectionStart));
  };
  if (options.withVersionResource) {
    // Writes a 16-byte directory header and its single 8-byte entry, 0x18 bytes in all. The
    // literal targets below depend on that size.
    const auto directory = [&](std::uint32_t id, std::uint32_t target) {
      w.U32(0);
      w.U32(0);
      w.U16(0);
      w.U16(0);
      w.U16(0);  // named entries
      w.U16(1);  // id entries
      w.U32(id);
      w.U32(target);
    };
    layout.resourceRootOffset = w.Size();  // the type level
    // Targets count from the start of the resource section. The high bit marks another directory,
    // here the one at 0x18; the language level's 0x48 lacks it and so leads to a data entry.
    directory(16, 0x80000000 | 0x18);
    layout.nameDirectoryOffset = w.Size();
    directory(1, 0x80000000 | 0x30);
    layout.languageDirectoryOffset = w.Size();
    directory(0x0409, 0x48);
    layout.dataEntryOffset = w.Size();
    const std::vector<std::uint8_t> block = VersionBlock(options.fileVersion);
    // Unlike the tree's targets this is an RVA. The block follows this 16-byte entry, hence the
    // 16.
    w.U32(rva(w.Size() + 16));
    w.U32(static_cast<std::uint32_t>(block.size()));
    w.U32(0);
    w.U32(0);
    layout.versionBlockOffset = w.Size();
    layout.versionBlockSize = block.size();
    bytes.insert(bytes.end(), block.begin(), block.end());
    w.Put32(layout.resourceDirectoryOffset, SECTION_RVA);
    w.Put32(layout.resourceDirectoryOffset + 4,
            static_cast<std::uint32_t>(w.Size() - sectionStart));
  } else {
    w.U8(0xC3);  // ret
  }
  // The virtual size is taken before padding and the raw size after it: the one-byte code section
  // gets 1 and 0x200.
  w.Put32(virtualSizeAt, static_cast<std::uint32_t>(w.Size() - sectionStart));
  w.PadTo(FILE_ALIGNMENT);
  w.Put32(rawSizeAt, static_cast<std::uint32_t>(w.Size() - sectionStart));
  return result;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed open leaves the stream in a failed state, so the single test below also reports a
  // path that could not be opened.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WritePeFixture(const std::filesystem::path& path, const PeFixtureOptions& options) {
  return WriteBytes(path, BuildPeFixture(options).bytes);
}

}  // namespace fixture
