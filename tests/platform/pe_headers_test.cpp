// The shared PE header reader on images held in memory: what it reads from a whole image, and
// the reason it gives for each way a header can be cut or lie about its sizes.
#include "platform/pe_headers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pe_fixture.h"

namespace {

// Serves reads from its own copy of the image, so a change made to the fixture's bytes after
// construction does not reach the reader.
class CMemoryBytes : public platform::IImageBytes {
 public:
  explicit CMemoryBytes(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes.size(); }
  bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const override {
    // Checking the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 1024 bytes, a read of 8 at 1020 fails because only 4 remain, while a
    // read of 0 at 1024 succeeds. A refused read leaves the output untouched.
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, length);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes;
};

// Replaces bytes that exist already; the offset plus one must lie inside the image.
void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(PeHeaders, AWholeImageGivesItsHeaderAndSections) {
  for (const bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    fixture::PeFixtureOptions options;
    options.pe32Plus = pe32Plus;
    const fixture::PeFixture image = fixture::BuildPeFixture(options);
    const CMemoryBytes file(image.bytes);
    std::string reason;
    const auto header = platform::ReadPeFileHeader(file, reason);
    ASSERT_TRUE(header) << reason;
    EXPECT_EQ(header->machine, pe32Plus ? 0x8664 : platform::PE_MACHINE_I386);
    EXPECT_EQ(header->sectionCount, 1);
    EXPECT_EQ(header->timeDateStamp, 0x5F000000u);
    EXPECT_EQ(header->optionalMagic, pe32Plus ? platform::PE_OPTIONAL_MAGIC_PE32_PLUS
                                              : platform::PE_OPTIONAL_MAGIC_PE32);
    EXPECT_EQ(header->sectionTable, image.layout.sectionTableOffset);
    std::uint32_t resourceRva = 0;
    std::memcpy(&resourceRva, image.bytes.data() + image.layout.resourceDirectoryOffset, 4);
    // Without this check, two zeros would satisfy the comparison that follows.
    EXPECT_NE(header->resourceRva, 0u);
    EXPECT_EQ(header->resourceRva, resourceRva);

    const auto sections = platform::ReadPeSections(file, *header, reason);
    ASSERT_TRUE(sections) << reason;
    ASSERT_EQ(sections->size(), 1u);
    EXPECT_EQ(std::string((*sections)[0].name), ".rsrc");
    // The resource tree starts at the first byte of the only section, so both addresses are
    // 0x1000.
    EXPECT_EQ((*sections)[0].virtualAddress, header->resourceRva);
  }
}

TEST(PeHeaders, AnImageWithoutResourceDirectoryEntryHasNoResourceRva) {
  fixture::PeFixture image = fixture::BuildPeFixture();
  // Two data directories: the resource directory (the third) is not there.
  const std::size_t countOffset = image.layout.optionalHeaderOffset + 92;
  PutU32(image.bytes, countOffset, 2);
  std::string reason;
  const auto header = platform::ReadPeFileHeader(CMemoryBytes(image.bytes), reason);
  ASSERT_TRUE(header) << reason;
  EXPECT_EQ(header->resourceRva, 0u);
}

struct DamageCase {
  const char* name;
  // Gets the bytes by reference so that it can shorten the image as well as change fields.
  std::function<void(std::vector<std::uint8_t>&, const fixture::PeFixtureLayout&)> damage;
  const char* reason;
  bool headerReads;  // the damage is in the section table, found by ReadPeSections
};

TEST(PeHeaders, EachDamagedHeaderIsRefusedWithItsReason) {
  // The PE signature is at 0x40 and the section count at 0x46. A cut at 0x3E keeps half of the
  // header offset field, count minus 6 is the 'P', and count plus 10 falls inside the COFF header.
  // Count plus 14 is the optional header size, where 0xFFFF moves the section table to 0x10057,
  // past the 1024-byte file. The offset 0xFFFFFFFE would wrap to 2 if 4 were added in 32 bits.
  const DamageCase cases[] = {
      {"cut inside the DOS header", [](auto& b, auto&) { b.resize(0x3E); },
       "truncated DOS header", false},
      {"new header offset past the end",
       [](auto& b, auto& l) { PutU32(b, l.lfanewOffset, static_cast<std::uint32_t>(b.size())); },
       "no PE signature", false},
      {"new header offset near 4 GiB",
       [](auto& b, auto& l) { PutU32(b, l.lfanewOffset, 0xFFFFFFFE); }, "no PE signature", false},
      {"signature is not PE", [](auto& b, auto& l) { b[l.sectionCountOffset - 6] = 'X'; },
       "no PE signature", false},
      {"cut inside the COFF header",
       [](auto& b, auto& l) { b.resize(l.sectionCountOffset + 10); }, "truncated PE header",
       false},
      {"section count beyond the file",
       [](auto& b, auto& l) { PutU16(b, l.sectionCountOffset, 0xFFFF); },
       "section table outside the file", true},
      {"section table cut short",
       [](auto& b, auto& l) { b.resize(l.sectionTableOffset + 20); },
       "section table outside the file", true},
      {"optional header size points past the end",
       [](auto& b, auto& l) { PutU16(b, l.sectionCountOffset + 14, 0xFFFF); },
       "section table outside the file", true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since damage can resize the bytes. It must be applied before the
    // reader takes its copy.
    fixture::PeFixture image = fixture::BuildPeFixture();
    c.damage(image.bytes, image.layout);
    const CMemoryBytes file(image.bytes);
    std::string reason;
    const auto header = platform::ReadPeFileHeader(file, reason);
    // With no header there is nothing to pass to the section reader, so these cases end here.
    if (!c.headerReads) {
      EXPECT_FALSE(header);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    // The header is dereferenced next, so a failure here ends the whole test and the remaining
    // cases do not run.
    ASSERT_TRUE(header) << reason;
    EXPECT_FALSE(platform::ReadPeSections(file, *header, reason));
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace
