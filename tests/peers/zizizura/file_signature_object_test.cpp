// The base library's file-signature object, driven through its slots as a caller does, on the
// build's signed files and on damaged ones; its verdicts agree with osslsigncode's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/dynamic_library.h"
#include "thunder_test_support.h"
#include "zizizura/zizizura_abi.h"

namespace {

using namespace thunder_test;
namespace z = zizizura;

using OpenSlot = int (*)(void*, const char16_t*, std::uint32_t);
using AttributeSlot = z::HRESULT (*)(void*, std::uint32_t, std::uint32_t*);
using SignerSlot = z::HRESULT (*)(void*, void**, std::uint32_t);
using TextSlot = int (*)(void*, std::uint32_t, char16_t*, std::uint32_t);
using ReleaseSlot = std::uint32_t (*)(void*);
using QuerySlot = z::HRESULT (*)(void*, const z::Guid*, void**);

// Reads the object as a COM-style pointer to a table of function pointers and takes the entry at
// index. The cast is unchecked: Slot has to match the real signature of that entry, and the object
// is passed again as the first argument of the call, as a method's own this would be.
template <typename Slot>
Slot At(void* object, int index) {
  return reinterpret_cast<Slot>((*static_cast<void* const* const*>(object))[index]);
}

// What one pass over a file yields. The defaults stay wherever a slot refuses, so an empty
// organization with hasSigner set means a signer whose text could not be read, and not a file
// without a signer.
struct Reading {
  bool opened = false;
  std::uint32_t verdict = 0;
  std::uint32_t imageState = 0;
  bool hasSigner = false;
  std::u16string organization;
  std::u16string commonName;
};

// Loads the library once for a suite and shares it through static members. VerdictTest inherits
// the two suite functions, so the load and the free run again for that suite and overwrite the
// same statics; the function pointers hold only between the two calls.
class FileSignatureObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library as the build packs it; its own platform signature does not matter here.
    module = platform::LoadLibraryEx(U16(UnsignedBaseLibrary()), platform::LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
    createObject = reinterpret_cast<z::CreateObjectFunction>(platform::GetProcAddress(module, "CreateObject"));
    initLibs = reinterpret_cast<z::InitLibsFunction>(platform::GetProcAddress(module, "InitLibs"));
  }
  static void TearDownTestSuite() { platform::FreeLibrary(module); }

  // The caller owns the single reference it gets back and has to give it up through SLOT_RELEASE.
  static void* NewObject() {
    void* object = nullptr;
    EXPECT_EQ(createObject(&z::CLSID_FILE_SIGNATURE, &object), z::S_OK);
    return object;
  }

  // Goes through the slots in the order a caller would: open, both attributes, then the signer. A
  // refused open does not end the pass; it is only recorded, and the attributes and the signer are
  // still asked for. The texts are copied into strings, so the result outlives both objects.
  static Reading Read(const fs::path& file) {
    Reading reading;
    void* object = NewObject();
    reading.opened = At<OpenSlot>(object, z::SLOT_OPEN)(object, U16(file).c_str(), 0) != 0;
    At<AttributeSlot>(object, z::SLOT_GET_ATTRIBUTE)(object, z::ATTRIBUTE_VERDICT, &reading.verdict);
    At<AttributeSlot>(object, z::SLOT_GET_ATTRIBUTE)(object, z::ATTRIBUTE_IMAGE_STATE, &reading.imageState);
    void* signer = nullptr;
    if (At<SignerSlot>(object, z::SLOT_GET_SIGNER)(object, &signer, 0) == z::S_OK && signer != nullptr) {
      reading.hasSigner = true;
      // The size passed along counts char16_t units, not bytes. Both texts share the buffer, and
      // each is copied out only when its call reports success, so a refused common name cannot
      // show up as a repeat of the organization.
      char16_t text[260] = {};
      if (At<TextSlot>(signer, z::SLOT_SIGNER_TEXT)(signer, z::SIGNER_ORGANIZATION, text, 260)) {
        reading.organization = text;
      }
      if (At<TextSlot>(signer, z::SLOT_SIGNER_TEXT)(signer, z::SIGNER_COMMON_NAME, text, 260)) {
        reading.commonName = text;
      }
      // The signer is an object of its own with its own reference, separate from the one on the
      // file object.
      At<ReleaseSlot>(signer, z::SLOT_RELEASE)(signer);
    }
    // Release returns the references that remain. Zero shows that neither opening the file nor
    // handing out the signer left one behind on the object.
    EXPECT_EQ(At<ReleaseSlot>(object, z::SLOT_RELEASE)(object), 0u);
    return reading;
  }

  static platform::HMODULE module;
  static z::CreateObjectFunction createObject;
  static z::InitLibsFunction initLibs;
  CTempFolder folder;
};

platform::HMODULE FileSignatureObjectTest::module = nullptr;
z::CreateObjectFunction FileSignatureObjectTest::createObject = nullptr;
z::InitLibsFunction FileSignatureObjectTest::initLibs = nullptr;

const std::u16string THUNDER = u"ShenZhen Thunder Networking Technologies Ltd.";

TEST_F(FileSignatureObjectTest, ExportsAnswerAsTheCallerExpects) {
  ASSERT_NE(initLibs, nullptr);
  // The first element holds 256, the number of elements that follow it; those are
  // zero-initialised.
  std::uint32_t table[257] = {256};
  EXPECT_EQ(initLibs(table), 0);
  void* object = nullptr;
  const z::Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // A failed HRESULT is negative, hence the comparison with zero. An unknown class must also leave
  // the out pointer null.
  EXPECT_LT(createObject(&other, &object), 0);
  EXPECT_EQ(object, nullptr);

  object = NewObject();
  ASSERT_NE(object, nullptr);
  void* again = nullptr;
  EXPECT_EQ(At<QuerySlot>(object, 0)(object, &z::CLSID_FILE_SIGNATURE, &again), z::S_OK);
  EXPECT_EQ(again, object);
  // The query handed out the same pointer and took a second reference, so this release goes from 2
  // to 1 and the object stays usable for the calls below. The last release of the test brings it
  // to 0.
  EXPECT_EQ(At<ReleaseSlot>(object, z::SLOT_RELEASE)(object), 1u);
  // Starts at a value other than zero, so that the check for 0 proves the slot cleared it on
  // failure.
  std::uint32_t value = 7;
  EXPECT_LT(At<AttributeSlot>(object, z::SLOT_GET_ATTRIBUTE)(object, 2, &value), 0);  // no attribute 2
  EXPECT_EQ(value, 0u);
  void* signer = nullptr;
  EXPECT_NE(At<SignerSlot>(object, z::SLOT_GET_SIGNER)(object, &signer, 0), z::S_OK);  // nothing open
  EXPECT_EQ(signer, nullptr);
  // This slot answers with a plain int, where zero means failure, unlike the HRESULT slots around
  // it.
  EXPECT_EQ(At<OpenSlot>(object, z::SLOT_OPEN)(object, U16(folder / "missing.dll").c_str(), 0), 0);
  EXPECT_EQ(At<ReleaseSlot>(object, z::SLOT_RELEASE)(object), 0u);
}

TEST_F(FileSignatureObjectTest, SignedFileIsTrustedAndNamesItsSigner) {
  const fs::path file = StagedThunderModule() / "download" / "dl_peer_id.dll";
  const Reading reading = Read(file);
  EXPECT_TRUE(reading.opened);
  EXPECT_EQ(reading.verdict & z::VERDICT_MASK, z::VERDICT_TRUSTED);
  // The shift binds tighter than the mask, so this reads as (verdict >> shift) & 0xF: a four-bit
  // field above the verdict proper. The verdict bits themselves are compared through VERDICT_MASK,
  // since the whole word would never equal a bare verdict here.
  EXPECT_EQ(reading.verdict >> z::DIGEST_ALGORITHM_SHIFT & 0xF, z::DIGEST_ALGORITHM_SHA256);
  // The digest state takes all the bits from its shift upwards, so no mask is needed; the image
  // flags lie below it.
  EXPECT_EQ(reading.imageState >> z::DIGEST_STATE_SHIFT, z::DIGEST_STATE_MATCH);
  EXPECT_TRUE(reading.imageState & z::IMAGE_IS_PE);
  EXPECT_TRUE(reading.imageState & z::IMAGE_HAS_CERTIFICATES);
  EXPECT_TRUE(reading.imageState & z::IMAGE_CHECKSUM_VALID);  // osslsigncode sets it
  EXPECT_EQ(reading.organization, THUNDER);
  EXPECT_EQ(reading.commonName, THUNDER);
  EXPECT_TRUE(OsslsigncodeVerifies(file));
}

TEST_F(FileSignatureObjectTest, SignerTextThatDoesNotFitIsRefused) {
  void* object = NewObject();
  const fs::path file = StagedThunderModule() / "xldl.dll";
  ASSERT_NE(At<OpenSlot>(object, z::SLOT_OPEN)(object, U16(file).c_str(), 0), 0);
  void* signer = nullptr;
  ASSERT_EQ(At<SignerSlot>(object, z::SLOT_GET_SIGNER)(object, &signer, 0), z::S_OK);
  // THUNDER has 45 characters and would need 46 units with its terminator, so eight cannot hold
  // such a name. The slot has to answer 0 and not a shortened text, which could pass for another
  // organization.
  char16_t text[8] = {u'x'};
  EXPECT_EQ(At<TextSlot>(signer, z::SLOT_SIGNER_TEXT)(signer, z::SIGNER_ORGANIZATION, text, 8), 0);
  // An unknown text number gives the same 0 as a buffer that is too small.
  EXPECT_EQ(At<TextSlot>(signer, z::SLOT_SIGNER_TEXT)(signer, 99, text, 8), 0);
  At<ReleaseSlot>(signer, z::SLOT_RELEASE)(signer);
  At<ReleaseSlot>(object, z::SLOT_RELEASE)(object);
}

// One way to treat a signed file and the answer it must give. The verdict and the digest state are
// separate answers: a file with an untrusted root still has a matching digest, because the content
// is what was signed and only the chain fails.
struct SignedCase {
  const char* name;
  std::function<void(const fs::path&)> make;  // turns a copy of a signed companion into the case
  std::uint32_t verdict;
  std::uint32_t digestState;
  const char16_t* organization;  // nullptr: no signer
  // False where osslsigncode is laxer than Windows: it does not look at the padding.
  bool osslsigncodeAgrees = true;
};

// Each case runs in a new fixture object with a folder of its own, so the fixed name case.dll does
// not clash between cases.
class VerdictTest : public FileSignatureObjectTest, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(VerdictTest, MatchesTheCaseAndAgreesWithOsslsigncode) {
  const fs::path file = folder / "case.dll";
  fs::copy_file(StagedThunderModule() / "download" / "XLBugHandler.dll", file);
  // The change is made to the copy, so the staged module stays intact for the other tests.
  GetParam().make(file);
  const Reading reading = Read(file);
  EXPECT_TRUE(reading.opened);
  EXPECT_EQ(reading.verdict & z::VERDICT_MASK, GetParam().verdict);
  EXPECT_EQ(reading.imageState >> z::DIGEST_STATE_SHIFT, GetParam().digestState);
  EXPECT_EQ(reading.hasSigner, GetParam().organization != nullptr);
  if (GetParam().organization != nullptr) {
    EXPECT_EQ(reading.organization, GetParam().organization);
  }
  const bool trusted = (reading.verdict & z::VERDICT_MASK) == z::VERDICT_TRUSTED;
  // The tool answers only yes or no, so it is compared with trusted alone. For
  // NonZeroPaddingAfterTheBlob our verdict is malformed, trusted is false and osslsigncodeAgrees
  // is false, so the tool is expected to say yes.
  EXPECT_EQ(OsslsigncodeVerifies(file), GetParam().osslsigncodeAgrees ? trusted : !trusted)
      << "osslsigncode's verdict is not the one expected";
}

// The target already exists as the signed copy, and copy_file would throw without
// overwrite_existing.
void Unsign(const fs::path& file) { fs::copy_file(NUVO_BUILD_DIR "/thunder-module-unsigned/download/XLBugHandler.dll", file, fs::copy_options::overwrite_existing); }
// Starts from the unsigned build, so the new signature is the only one in the file.
void Resign(const fs::path& file, const char* signer) {
  Unsign(file);
  AuthenticodeSign(file, signer);
}
// The Authenticode digest leaves the certificate table out, so a changed bit in there keeps the
// digest matching and only the signature check fails.
void DamageSignatureValue(const fs::path& file) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  const CertificateBlob blob = FindPkcs7(bytes);
  bytes[blob.offset + blob.length - 10] ^= 0x01;  // inside the signer's RSA signature, the DER's tail
  WriteBytes(file, bytes);
}
// The headers still give the table its former size, so it now reaches 16 bytes past the end of the
// file.
void CutCertificateTable(const fs::path& file) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  bytes.resize(bytes.size() - 16);
  WriteBytes(file, bytes);
}
// Overwrites the start of the DER and leaves the entry header in front of it alone, so the entry
// is still found with its old length and it is the parsing of the blob that fails.
void ScrambleCertificate(const fs::path& file) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  const CertificateBlob blob = FindPkcs7(bytes);
  for (std::size_t i = 0; i < 64; ++i) bytes[blob.offset + i] = 0xA5;
  WriteBytes(file, bytes);
}

// One byte of a SHA-256 identifier in the PKCS #7 blob changed, so that it names no digest
// anybody knows: the first one is the SignedData's digest list, the last the signer's digest.
void RenameSha256(const fs::path& file, bool last) {
  static const std::vector<std::uint8_t> SHA256_OID = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                                       0x03, 0x04, 0x02, 0x01};
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  const CertificateBlob blob = FindPkcs7(bytes);
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(blob.offset);
  const auto end = begin + static_cast<std::ptrdiff_t>(blob.length);
  // The search stays within the blob, because the same bytes elsewhere in the image would be
  // covered by the digest and give a mismatch instead. Both searches return end when nothing is
  // found.
  const auto found = last ? std::find_end(begin, end, SHA256_OID.begin(), SHA256_OID.end())
                          : std::search(begin, end, SHA256_OID.begin(), SHA256_OID.end());
  ASSERT_NE(found, end);
  // Only the identifier's last byte changes, so its length and with it the DER structure around it
  // stay valid.
  found[SHA256_OID.size() - 1] = 0x7F;
  WriteBytes(file, bytes);
}

// The signer leaves dwLength - 8 - (DER length) zero bytes after the blob inside the entry, and
// the table ends with the entry: the padding the strict check looks at.
std::uint32_t EntryLengthField(const std::vector<std::uint8_t>& bytes, const CertificateBlob& blob) {
  std::uint32_t length = 0;
  // The entry header is 8 bytes long and begins with dwLength, which counts the header too. With a
  // dwLength of 1312 and a blob of 1301 bytes, 1312 - 8 - 1301 leaves 3 bytes of padding.
  std::memcpy(&length, &bytes[blob.offset - 8], 4);
  return length;
}
void SetPaddingInTheEntry(const fs::path& file) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  const CertificateBlob blob = FindPkcs7(bytes);
  ASSERT_GT(EntryLengthField(bytes, blob), blob.length + 8) << "no padding inside the entry";
  // The first byte after the DER, which the assertion above has shown to lie inside the entry.
  bytes[blob.offset + blob.length] = 0x01;
  WriteBytes(file, bytes);
}
// dwLength made to end with the blob: the zero bytes after it become the table's alignment to 8,
// outside the entry; value is written into the last of them.
void MovePaddingOutOfTheEntry(const fs::path& file, std::uint8_t value) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  const CertificateBlob blob = FindPkcs7(bytes);
  // Together the two checks make sure that the file's last byte is padding and not part of the
  // blob. A blob of 1301 bytes gets a dwLength of 1309, and the 3 bytes up to 1312 are left
  // outside the entry.
  ASSERT_EQ(bytes.size() % 8, 0u);
  ASSERT_NE(blob.length % 8, 0u) << "the blob needs no padding";
  const auto length = static_cast<std::uint32_t>(blob.length + 8);
  std::memcpy(&bytes[blob.offset - 8], &length, 4);
  bytes.back() = value;
  WriteBytes(file, bytes);
}
// The PE checksum, which the digest leaves out by definition: still trusted, only the image
// state says that the checksum no longer matches.
void AlterChecksum(const fs::path& file) {
  std::vector<std::uint8_t> bytes = ReadBytes(file);
  std::uint32_t lfanew = 0;
  std::memcpy(&lfanew, &bytes[0x3C], 4);
  // e_lfanew, stored at 0x3C, leads to the PE signature; 24 skips its 4 bytes and the 20 of the
  // file header, and 64 is the place of CheckSum in the optional header, the same for PE32 and
  // PE32+. With an e_lfanew of 0x80 the byte changed is at 0xD8.
  bytes[lfanew + 24 + 64] ^= 0x01;
  WriteBytes(file, bytes);
}

constexpr std::uint32_t MATCH = z::DIGEST_STATE_MATCH;
constexpr std::uint32_t MISMATCH = z::DIGEST_STATE_MISMATCH;
constexpr std::uint32_t NOT_COMPARED = z::DIGEST_STATE_NOT_COMPARED;

// Malformed and unsigned files expect no signer and no digest comparison, while a mismatch still
// names the signer. The last argument turns the case name into the test's name, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Zizizura, VerdictTest,
    ::testing::Values(
        SignedCase{"Intact", [](auto&) {}, z::VERDICT_TRUSTED, MATCH, u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"AlteredAfterSigning", [](auto& f) { FlipByte(f, 0x300); }, z::VERDICT_DIGEST_MISMATCH, MISMATCH,
                   u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"HeaderAlteredAfterSigning", [](auto& f) { FlipByte(f, 0x40); }, z::VERDICT_DIGEST_MISMATCH, MISMATCH,
                   u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"AnotherOrganisation", [](auto& f) { Resign(f, "test_signer_other_org"); }, z::VERDICT_TRUSTED,
                   MATCH, u"Nuvo Other Software Ltd."},
        SignedCase{"UntrustedRoot", [](auto& f) { Resign(f, "test_signer_rogue_thunder"); }, z::VERDICT_UNTRUSTED,
                   MATCH, u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"SignatureValueDamaged", DamageSignatureValue, z::VERDICT_BAD_SIGNATURE, MATCH,
                   u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"UnknownDigestInTheSignedData", [](auto& f) { RenameSha256(f, false); },
                   z::VERDICT_BAD_SIGNATURE, MATCH, u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"UnknownDigestOfTheSigner", [](auto& f) { RenameSha256(f, true); },
                   z::VERDICT_BAD_SIGNATURE, MATCH, u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"Unsigned", Unsign, z::VERDICT_UNSIGNED, NOT_COMPARED, nullptr},
        SignedCase{"CertificateTableCut", CutCertificateTable, z::VERDICT_MALFORMED, NOT_COMPARED, nullptr},
        SignedCase{"CertificateScrambled", ScrambleCertificate, z::VERDICT_MALFORMED, NOT_COMPARED, nullptr},
        SignedCase{"NonZeroPaddingAfterTheBlob", SetPaddingInTheEntry, z::VERDICT_MALFORMED, NOT_COMPARED,
                   nullptr, false},
        SignedCase{"ZeroAlignmentAfterTheEntry", [](auto& f) { MovePaddingOutOfTheEntry(f, 0); },
                   z::VERDICT_TRUSTED, MATCH, u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"NonZeroAlignmentAfterTheEntry", [](auto& f) { MovePaddingOutOfTheEntry(f, 1); },
                   z::VERDICT_MALFORMED, NOT_COMPARED, nullptr, false},
        SignedCase{"ChecksumAltered", AlterChecksum, z::VERDICT_TRUSTED, MATCH,
                   u"ShenZhen Thunder Networking Technologies Ltd."},
        SignedCase{"NotAPeFile", [](auto& f) { WriteBytes(f, {'M', 'Z', 'n', 'o'}); }, z::VERDICT_MALFORMED,
                   NOT_COMPARED, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
