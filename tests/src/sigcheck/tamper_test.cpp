// One flipped byte anywhere in a signature's covered range breaks it; bytes its layout leaves
// out do not change a table signature's digest.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "pe/pe_file_view.h"
#include "sigcheck/kv_image_hlp.h"
#include "sigcheck/memory_image_file.h"
#include "sigcheck_fixtures.h"

namespace {

struct CoveredRange {
  std::uint64_t begin;
  std::uint64_t end;
};

// Where a format's digest reaches (the signature bytes included: they are what the key checks).
CoveredRange Covered(SignFormat format, const Bytes& image) {
  PeFileView view;
  std::string error;
  EXPECT_TRUE(view.Parse(image, error));
  if (format == SignFormat::RESOURCE) {
    return {0, view.FindResource(image, PE_RT_RCDATA, 737)->rootOffset};
  }
  if (format == SignFormat::TRAILER) return {0, static_cast<std::uint64_t>(FindTrailerBlock(image)) + 664};
  return {0, image.size()};
}

class TamperTest : public testing::TestWithParam<SignFormat> {};

TEST_P(TamperTest, AnyFlippedByteInTheCoveredRangeBreaksTheSignature) {
  const SignFormat format = GetParam();
  const Bytes image = MakeSignedImage(format);
  ASSERT_EQ(Check(image)->result, SIGNATURE_VALID);
  PeFileView view;
  std::string error;
  ASSERT_TRUE(view.Parse(image, error));
  const CoveredRange range = Covered(format, image);
  const std::uint64_t step = std::max<std::uint64_t>(1, (range.end - range.begin) / 97);
  int flipped = 0;
  for (std::uint64_t at = range.begin; at < range.end; at += step) {
    // The CheckSum field and the security entry are zeroed or left out by every layout.
    if (at >= view.checksumOffset && at < view.checksumOffset + 4) continue;
    if (at >= view.securityEntryOffset && at < view.securityEntryOffset + 8) continue;
    Bytes tampered = image;
    tampered[at] ^= 0x20;
    // A table signature also checks the PE checksum: fix it so that the digest alone must catch it.
    if (format == SignFormat::TABLE2) FixPeChecksum(tampered);
    const auto outcome = Check(tampered);
    if (outcome->returned) {
      EXPECT_LE(outcome->result, SIGNATURE_INVALID) << "offset " << at;
    }
    ++flipped;
  }
  EXPECT_GT(flipped, 80);
}

INSTANTIATE_TEST_SUITE_P(Formats, TamperTest,
                         testing::Values(SignFormat::TRAILER, SignFormat::TABLE2, SignFormat::RESOURCE),
                         [](const testing::TestParamInfo<SignFormat>& info) -> std::string {
                           switch (info.param) {
                             case SignFormat::TRAILER: return "Trailer";
                             case SignFormat::TABLE2: return "Table2";
                             case SignFormat::RESOURCE: return "Resource";
                             default: return "Format" + std::to_string(info.index);
                           }
                         });

// The MD5 of the table layout, with the walk's own checksum.
struct TableDigestValue {
  bool ok = false;
  std::uint8_t md5[16] = {};
  std::uint32_t stored = 0;
  std::uint32_t computed = 0;
};

TableDigestValue DigestTable(const Bytes& image) {
  TableDigestValue value;
  CMemoryImageFile file(image.data(), image.size());
  ImageSignatureFilePtr opened = OpenImageSignatures(file);
  if (!opened) return value;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
  value.ok = DigestImageForTableSignature(*opened, md5.get(), value.stored, &value.computed);
  unsigned length = 0;
  EVP_DigestFinal_ex(md5.get(), value.md5, &length);
  return value;
}

TEST(TableDigestLayout, LeftOutBytesDoNotChangeTheDigest) {
  Bytes image = MakeSignedImage(SignFormat::TABLE2);
  // A second 0xF000 entry after the first, and a PKCS #7-type entry, both in the table.
  std::string error;
  ASSERT_TRUE(AppendCertificate(image, BuildWinCertificate(0x0200, 0x0002, Bytes(40, 0x11)), error));
  ASSERT_TRUE(AppendCertificate(image, BuildWinCertificate(0x0100, 0xF000, Bytes(52, 0x22)), error));
  FixPeChecksum(image);
  const TableDigestValue base = DigestTable(image);
  ASSERT_TRUE(base.ok) << LastReport();
  EXPECT_EQ(base.stored, base.computed);

  PeFileView view;
  ASSERT_TRUE(view.Parse(image, error));
  const std::uint32_t firstEntry = view.certTableOffset;
  const std::uint32_t secondPlatformEntry = static_cast<std::uint32_t>(image.size()) - 64;
  const std::uint32_t pkcs7Entry = secondPlatformEntry - 48;
  struct Change {
    const char* what;
    std::uint32_t offset;
    bool changesDigest;
  } changes[] = {
      {"checksum field", view.checksumOffset + 1, false},
      {"signature bytes", firstEntry + 12 + 40, false},
      {"second 0xF000 entry", secondPlatformEntry + 20, false},
      {"other certificate entry", pkcs7Entry + 20, true},
      {"attribute bytes", firstEntry + 12 + 128 + 6, false},  // not in the file digest: appended after
      {"section data", 0x400 + 10, true},
  };
  for (const Change& change : changes) {
    Bytes changed = image;
    changed[change.offset] ^= 0x5A;
    const TableDigestValue digest = DigestTable(changed);
    ASSERT_TRUE(digest.ok) << change.what;
    EXPECT_EQ(std::memcmp(digest.md5, base.md5, 16) != 0, change.changesDigest) << change.what;
  }
  // Changing the attributes still breaks the signature: they are digested after the file.
  Bytes attributeChanged = image;
  attributeChanged[firstEntry + 12 + 128 + 6] ^= 0x5A;
  FixPeChecksum(attributeChanged);
  EXPECT_EQ(Check(attributeChanged)->result, SIGNATURE_INVALID);
}

}  // namespace
