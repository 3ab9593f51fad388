// Each format signed by our signer verifies, with the kinds and attributes the check reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "pe/pe_file_view.h"
#include "platform/utf_codec.h"
#include "sigcheck/kv_check_certificate.h"
#include "sigcheck/memory_image_file.h"
#include "sigcheck_fixtures.h"

namespace {

struct FormatCase {
  const char* name;
  SignFormat format;
  bool pe32Plus;
  std::uint32_t result;
  std::uint32_t kind;
  std::int32_t pathKind;  // -1: CheckFileSignatureByPath says false
};

class SignatureFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(SignatureFormatTest, VerifiesWithItsKind) {
  const FormatCase& c = GetParam();
  const Bytes image = MakeSignedImage(c.format, c.pe32Plus);
  const auto outcome = Check(image);
  ASSERT_TRUE(outcome->returned) << LastReport();
  EXPECT_EQ(outcome->result, c.result);
  EXPECT_EQ(outcome->info.kind, c.kind);
  EXPECT_EQ(outcome->info.status, SIGNATURE_STATUS_READ);

  CTempImage file(image);
  std::int32_t kind = 99;
  EXPECT_EQ(CheckFileSignatureByPath(file.Path(), &kind), c.pathKind >= 0);
  EXPECT_EQ(kind, c.pathKind);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SignatureFormatTest,
    testing::Values(FormatCase{"Trailer", SignFormat::TRAILER, false, 3, 4, 4},
                    FormatCase{"TrailerPe32Plus", SignFormat::TRAILER, true, 3, 4, 4},
                    FormatCase{"Resource", SignFormat::RESOURCE, false, 3, 3, 3},
                    FormatCase{"ResourcePe32Plus", SignFormat::RESOURCE, true, 3, 3, 3},
                    FormatCase{"Table2", SignFormat::TABLE2, false, 3, 1, 1},
                    FormatCase{"Table3", SignFormat::TABLE3, false, 3, 2, 2},
                    FormatCase{"Table3Pe32Plus", SignFormat::TABLE3, true, 3, 2, 2},
                    // Format 1 is read but never accepted.
                    FormatCase{"Table1", SignFormat::TABLE1, false, 0, 0, -1}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(SignatureFormats, TableSignatureReturnsItsAttributes) {
  const std::uint64_t expiry = FileTimeOfYear(2200);
  const Bytes image = MakeSignedImage(SignFormat::TABLE2, false, expiry);
  const auto outcome = Check(image);
  ASSERT_TRUE(outcome->returned);
  EXPECT_EQ(outcome->result, SIGNATURE_VALID);
  EXPECT_EQ(AttributeText(outcome->info.text4), u"Nuvo Platform");
  EXPECT_EQ(AttributeText(outcome->info.text5), u"NuvoGame");
  EXPECT_EQ(AttributeText(outcome->info.text6), u"模块");
  EXPECT_EQ(AttributeText(outcome->info.text7), u"v7");
  const std::uint8_t value8[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(outcome->info.value8, value8, 8));
  EXPECT_EQ(outcome->info.expiry, expiry);
  // Attribute texts point into the caller's buffer: no copy.
  EXPECT_GE(outcome->info.text4, outcome->buffer);
  EXPECT_LT(outcome->info.text4, outcome->buffer + outcome->info.size);
}

TEST(SignatureFormats, ExpiredTableSignatureIsTwoAndStillAcceptedByPath) {
  const Bytes image = MakeSignedImage(SignFormat::TABLE3, false, FileTimeOfYear(2001));
  EXPECT_EQ(Check(image)->result, SIGNATURE_EXPIRED);
  CTempImage file(image);
  std::int32_t kind = 99;
  EXPECT_TRUE(CheckFileSignatureByPath(file.Path(), &kind));
  EXPECT_EQ(kind, 2);
}

TEST(SignatureFormats, UnsignedImageHasNoSignature) {
  const auto outcome = Check(MakeImage());
  ASSERT_TRUE(outcome->returned);
  EXPECT_EQ(outcome->result, SIGNATURE_NONE);
  EXPECT_EQ(outcome->info.status, SIGNATURE_STATUS_NOTHING);
  CTempImage file(MakeImage());
  std::int32_t kind = 99;
  EXPECT_FALSE(CheckFileSignatureByPath(file.Path(), &kind));
  EXPECT_EQ(kind, -1);
}

TEST(SignatureFormats, InvalidSignatureIsFalseByPath) {
  Bytes image = MakeSignedImage(SignFormat::RESOURCE);
  image[0x300] ^= 0x01;
  EXPECT_EQ(Check(image)->result, SIGNATURE_INVALID);
  CTempImage file(image);
  std::int32_t kind = 99;
  EXPECT_FALSE(CheckFileSignatureByPath(file.Path(), &kind));
  EXPECT_EQ(kind, -1);
}

TEST(SignatureFormats, MissingFileIsReported) {
  std::int32_t kind = 99;
  // A missing file in a folder that exists: the code is "file not found" on both systems.
  const auto missing = std::filesystem::temp_directory_path() / "nuvo-sigcheck-none.dll";
  EXPECT_FALSE(CheckFileSignatureByPath(utf::Utf8ToUtf16(missing.string()), &kind));
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(LastReport().rfind("SYS 2 CreateFile()失败--", 0), 0u) << LastReport();
}

TEST(SignatureFormats, WithoutResultStopsAfterReadingTheEntry) {
  const Bytes image = MakeSignedImage(SignFormat::TABLE2);
  std::uint8_t buffer[SIGNATURE_BUFFER_SIZE];
  SignatureInfo info;
  info.buffer = buffer;
  info.bufferSize = sizeof(buffer);
  CMemoryImageFile file(image.data(), image.size());
  EXPECT_TRUE(CheckFileSignature(file, nullptr, &info));
  EXPECT_EQ(info.status, SIGNATURE_STATUS_READ);
  EXPECT_EQ(info.kind, SIGNATURE_KIND_TABLE_FORMAT2);
  EXPECT_EQ(AttributeText(info.text5), u"NuvoGame");
  // Without info the internal buffer serves.
  std::uint32_t result = 99;
  EXPECT_TRUE(CheckFileSignature(file, &result, nullptr));
  EXPECT_EQ(result, SIGNATURE_VALID);
}

TEST(SignatureFormats, InfoWithoutBufferIsStatusThree) {
  const Bytes image = MakeSignedImage(SignFormat::TABLE2);
  SignatureInfo info;
  CMemoryImageFile file(image.data(), image.size());
  std::uint32_t result = 77;
  EXPECT_FALSE(CheckFileSignature(file, &result, &info));
  EXPECT_EQ(info.status, SIGNATURE_STATUS_NO_BUFFER);
  EXPECT_EQ(result, 77u);
}

}  // namespace
