// The reader's and the check's edge cases that guard real faults.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>

#include "pe/pe_file_view.h"
#include "sigcheck/builtin_keys.h"
#include "sigcheck/kv_image_hlp.h"
#include "sigcheck/memory_image_file.h"
#include "sigcheck_fixtures.h"

namespace {

// An image whose certificate table holds the given entries (no platform signature).
Bytes ImageWithEntries(const std::vector<Bytes>& entries) {
  Bytes image = MakeImage();
  std::string error;
  for (const Bytes& entry : entries) EXPECT_TRUE(AppendCertificate(image, entry, error)) << error;
  return image;
}

void SetTableSize(Bytes& image, std::uint32_t size) {
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  PutU32(image, view.securityEntryOffset + 4, size);
}

struct OpenCase {
  const char* name;
  std::size_t entries;
  std::uint32_t entryLength;
  int tableSizeDelta;
  bool opens;
  const char* report;  // expected report prefix when it does not open
};

class OpenImageTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenImageTest, IndexesOrRefusesTheTable) {
  const OpenCase& c = GetParam();
  std::vector<Bytes> entries(c.entries, BuildWinCertificate(0x0200, 2, Bytes(c.entryLength - 8, 1)));
  Bytes image = ImageWithEntries(entries);
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  SetTableSize(image, view.certTableSize + c.tableSizeDelta);
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  EXPECT_EQ(opened != nullptr, c.opens);
  if (opened) {
    EXPECT_EQ(opened->signatureCount, c.entries);
  } else {
    EXPECT_EQ(LastReport().rfind(c.report, 0), 0u) << LastReport();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, OpenImageTest,
    testing::Values(OpenCase{"FillsExactly", 3, 24, 0, true, ""},
                    OpenCase{"LastEntryOverruns", 3, 24, -8, false,
                             "APP 1 Certificate Table大小与PE目录不符合"},
                    // 20 bytes round up to 24 inside the table: 4 bytes short of the directory.
                    OpenCase{"RoundedEntryOverruns", 2, 20, -4, false,
                             "APP 1 Certificate Table大小与PE目录不符合"},
                    OpenCase{"TwoHundredFiftySix", 256, 8, 0, true, ""},
                    OpenCase{"TwoHundredFiftySeven", 257, 8, 0, false,
                             "APP 16 签名数量超过系统支持的最大值: 256"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(OpenImage, EntryOfLengthZeroEndsAtTheEntryLimit) {
  Bytes image = ImageWithEntries({BuildWinCertificate(0x0200, 2, Bytes(16, 1))});
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  PutU32(image, view.certTableOffset, 0);
  CMemoryImageFile file(image.data(), image.size());
  EXPECT_EQ(OpenImageSignatures(file), nullptr);
  EXPECT_EQ(LastReport(), "APP 16 签名数量超过系统支持的最大值: 256");
}

TEST(OpenImage, MalformedHeadersAreRefused) {
  struct Case {
    const char* name;
    std::uint32_t offset;  // 0xFFFFFFFF: cut the file instead
    std::uint16_t value;
    const char* report;
  } cases[] = {
      {"no MZ", 0, 0x4D5A, "APP 1 不是一个有效的PE文件"},
      {"e_lfanew not positive", 62, 0x8000, "APP 1 不是一个有效的PE文件"},
      {"no PE signature", 128, 0x4550 + 1, "APP 1 不是一个有效的PE文件"},
      {"optional header magic", 152, 0x0107, "APP 1 不支持的PE文件格式"},
      {"optional header too short", 148, 100, "APP 1 PE文件目录不足"},
      {"e_lfanew past the end", 60, 0xFFF0, "APP 1 文件缺失"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = MakeImage();
    PutU16(image, c.offset, c.value);
    CMemoryImageFile file(image.data(), image.size());
    EXPECT_EQ(OpenImageSignatures(file), nullptr) << c.name;
    EXPECT_EQ(LastReport(), c.report) << c.name;
  }
}

TEST(ReadSignature, AlignmentBytesAreCountedAndKeptOutOfTheBuffer) {
  // 13-byte entry: 3 alignment bytes follow it.
  Bytes image = ImageWithEntries({BuildWinCertificate(0x0200, 2, Bytes(5, 7))});
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  image[view.certTableOffset + 14] = 0x01;
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  ASSERT_NE(opened, nullptr);
  std::uint8_t buffer[64] = {};
  std::uint32_t size = sizeof(buffer);
  ASSERT_TRUE(ReadSignature(*opened, 0, buffer, size));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(opened->alignCount, 3u);
  EXPECT_EQ(buffer[13], 0);  // the alignment bytes go to the object, not the buffer
  EXPECT_FALSE(SignaturePaddingIsZero(*opened));
}

TEST(ReadSignature, SmallBufferGivesTheNeededSize) {
  Bytes image = ImageWithEntries({BuildWinCertificate(0x0200, 2, Bytes(192, 7))});
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  ASSERT_NE(opened, nullptr);
  std::uint8_t buffer[100];
  std::uint32_t size = sizeof(buffer);
  EXPECT_FALSE(ReadSignature(*opened, 0, buffer, size));
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(LastReport(), "APP 5 缓冲区不足");
  EXPECT_FALSE(ReadSignature(*opened, 9, buffer, size));
  EXPECT_EQ(LastReport(), "APP 2 没有找到指定的签名信息");
}

TEST(ReadTrailer, FileWithoutTableOffersItsLastBytes) {
  const Bytes image = MakeImage();
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->layout.certTableOffset, 0u);
  std::uint8_t block[664];
  std::uint64_t offset = 0;
  bool found = false;
  ASSERT_TRUE(ReadTrailerBlock(*opened, block, offset, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(offset, image.size() - 664);
}

TEST(WalkHashRanges, FirstRangeOfLengthZeroDigestsTheBytesBeforeIt) {
  const Bytes image = MakeImage();
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  ASSERT_NE(opened, nullptr);
  std::uint64_t total = 0;
  auto count = [](void* context, const std::uint8_t*, std::uint32_t length) {
    *static_cast<std::uint64_t*>(context) += length;
    return true;
  };
  const HashRange ranges[] = {{1000, 0, 0, 0}};
  ASSERT_TRUE(WalkHashRanges(*opened, ranges, 1, count, &total, nullptr, nullptr, nullptr));
  EXPECT_EQ(total, 1000u);
  // Ranges out of order (a malformed file's layout) end the walk instead of reading backwards.
  const HashRange unordered[] = {{1000, 8, 1, 0}, {500, 8, 1, 0}};
  EXPECT_FALSE(WalkHashRanges(*opened, unordered, 2, count, &total, nullptr, nullptr, nullptr));
  const HashRange tooLong[] = {{100, 40000, 1, 0}};
  EXPECT_FALSE(WalkHashRanges(*opened, tooLong, 1, count, &total, nullptr, nullptr, nullptr));
  EXPECT_EQ(LastReport(), "APP 8 跳过块的长度超过缓冲区大小");
  auto stop = [](void*, const std::uint8_t*, std::uint32_t) { return false; };
  EXPECT_FALSE(WalkHashRanges(*opened, ranges, 1, stop, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(LastReport(), "APP 17 签名计算被终止");
}

Bytes SignedTable(TableSignatureOptions options) {
  Bytes image = MakeImage();
  std::string error;
  EXPECT_TRUE(SignTable(image, TableKey(), options, error)) << error;
  return image;
}

TEST(CheckEdgeCases, TableEntriesThatAreNotAccepted) {
  struct Case {
    const char* name;
    TableSignatureOptions options;
    std::uint32_t result;
    const char* report;  // "" when the entry parses
  };
  TableSignatureOptions lengthFour;
  lengthFour.rawAttributeBytes = {4, 0, 4, 0};
  TableSignatureOptions unterminatedText;
  unterminatedText.attributes = {{5, {'a', 0, 'b', 0}}};
  TableSignatureOptions shortExpiry;
  shortExpiry.attributes = {{9, Bytes(4, 1)}};
  TableSignatureOptions cutHeader;
  cutHeader.rawAttributeBytes = {4, 0};
  TableSignatureOptions unknownType;
  unknownType.attributes = {{42, Bytes(3, 9)}};
  TableSignatureOptions format4;
  format4.format = 4;
  const Case cases[] = {
      {"attribute of length 4", lengthFour, 1, "APP 1 签名长度无效"},
      {"text without its 0 unit", unterminatedText, 1, "APP 1 签名格式无效"},
      {"expiry of 4 bytes", shortExpiry, 1, "APP 1 签名格式无效"},
      {"element header cut off", cutHeader, 1, "APP 1 签名长度无效"},
      {"format 4", format4, 1, "APP 1 签名格式无效"},
      {"unknown attribute type is ignored", unknownType, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = Check(SignedTable(c.options));
    ASSERT_TRUE(outcome->returned) << c.name;
    EXPECT_EQ(outcome->result, c.result) << c.name;
    if (c.report[0] != '\0') {
      EXPECT_EQ(LastReport(), c.report) << c.name;
      EXPECT_EQ(outcome->info.status, SIGNATURE_STATUS_NOTHING) << c.name;
    }
  }
}

TEST(CheckEdgeCases, NonzeroAlignmentByteInvalidatesTheEntry) {
  TableSignatureOptions odd;
  odd.attributes = {{42, Bytes(3, 9)}};  // an entry length that is not a multiple of 8
  Bytes image = SignedTable(odd);
  ASSERT_EQ(Check(image)->result, SIGNATURE_VALID);
  image.back() = 0x01;
  FixPeChecksum(image);
  EXPECT_EQ(Check(image)->result, SIGNATURE_INVALID);
}

TEST(CheckEdgeCases, WrongStoredChecksumInvalidatesTheTableSignature) {
  Bytes image = MakeSignedImage(SignFormat::TABLE3);
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  PutU32(image, view.checksumOffset, 0);
  EXPECT_EQ(Check(image)->result, SIGNATURE_INVALID);
}

TEST(CheckEdgeCases, EntryLargerThanTheBufferIsStatusTwo) {
  TableSignatureOptions big;
  big.attributes = {{42, Bytes(9000 - 8 - 4 - 128 - 4, 3)}};
  const Bytes image = SignedTable(big);
  const auto outcome = Check(image);
  EXPECT_FALSE(outcome->returned);
  EXPECT_EQ(outcome->info.status, SIGNATURE_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(outcome->info.size, 9000u);
  EXPECT_EQ(outcome->result, 0xFFFFFFFFu);  // result keeps its value
}

TEST(CheckEdgeCases, TrailerCases) {
  struct Case {
    const char* name;
    TrailerSignatureOptions options;
    std::uint32_t result;
  };
  TrailerSignatureOptions short46;
  short46.payloadLength = 46;
  const Case cases[] = {{"47-byte payload", {}, 3}, {"46-byte payload", short46, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = MakeImage();
    std::string error;
    ASSERT_TRUE(SignTrailer(image, TrailerKey(), c.options, error)) << error;
    const auto outcome = Check(image);
    ASSERT_TRUE(outcome->returned) << c.name;
    EXPECT_EQ(outcome->result, c.result) << c.name;
    EXPECT_EQ(outcome->info.kind, SIGNATURE_KIND_TRAILER) << c.name;
  }
}

TEST(CheckEdgeCases, TrailerWithUnknownKeyIdIsIgnored) {
  Bytes image = MakeImage();
  std::string error;
  TrailerSignatureOptions unknownKey;
  unknownKey.keyId = 2;
  ASSERT_TRUE(SignTrailer(image, TrailerKey(), unknownKey, error)) << error;
  EXPECT_EQ(Check(image)->result, SIGNATURE_NONE);
  TableSignatureOptions table;
  ASSERT_TRUE(SignTable(image, TableKey(), table, error)) << error;
  const auto outcome = Check(image);
  EXPECT_EQ(outcome->result, SIGNATURE_VALID);
  EXPECT_EQ(outcome->info.kind, SIGNATURE_KIND_TABLE_FORMAT2);
}

TEST(CheckEdgeCases, ResourceOfOtherSizeIsNoSignature) {
  for (std::uint32_t size : {127u, 129u}) {
    ImageOptions options;
    options.resource737 = true;
    options.resourceSize = size;
    const auto outcome = Check(MakeImage(options));
    ASSERT_TRUE(outcome->returned);
    EXPECT_EQ(outcome->result, SIGNATURE_NONE) << size;
  }
}

TEST(RsaPublicDecrypt, RejectsBadBlocks) {
  // Blocks made with the private key, read back with the built-in public one.
  std::uint8_t out[16];
  std::uint32_t length = sizeof(out);
  const Bytes tooLong(129, 1);
  EXPECT_EQ(RsaPublicDecrypt(out, length, tooLong.data(), 129, BuiltinTableKey()), RSA_ERROR_LENGTH);
  const Bytes allOnes(128, 0xFF);  // not below the modulus
  EXPECT_EQ(RsaPublicDecrypt(out, length, allOnes.data(), 128, BuiltinTableKey()), RSA_ERROR_DATA);
  // Data longer than the output's capacity.
  const Bytes signedLong = TableKey().SignPayload(Bytes(17, 3));
  length = 16;
  EXPECT_EQ(RsaPublicDecrypt(out, length, signedLong.data(), 128, BuiltinTableKey()), RSA_ERROR_LENGTH);
  // Fewer than 8 FF bytes.
  Bytes block(128, 0xFF);
  block[0] = 0;
  block[1] = 1;
  block[8] = 0;
  std::fill(block.begin() + 9, block.end(), 0x44);
  const Bytes fewFf = TableKey().PrivateOperation(block);
  std::uint8_t wide[128];
  length = sizeof(wide);
  EXPECT_EQ(RsaPublicDecrypt(wide, length, fewFf.data(), 128, BuiltinTableKey()), RSA_ERROR_DATA);
  // A good block.
  const Bytes good = TableKey().SignPayload(Bytes(16, 9));
  length = 16;
  EXPECT_EQ(RsaPublicDecrypt(out, length, good.data(), 128, BuiltinTableKey()), RSA_STATUS_OK);
  EXPECT_EQ(length, 16u);
}

}  // namespace
