#include "thunder_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "module_image_writer.h"
#include "pe/platform_signer.h"
#include "pe/rsa_private_key.h"

namespace thunder_test {

std::u16string U16(const fs::path& path) { return path.u16string(); }

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void FlipByte(const fs::path& path, std::size_t offset) {
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  ASSERT_LT(offset, bytes.size());
  bytes[offset] ^= 0x01;
  WriteBytes(path, bytes);
}

fs::path BuildDir() { return NUVO_BUILD_DIR; }
fs::path KeysDir() { return BuildDir() / "keys"; }
fs::path StagedThunderModule() { return BuildDir() / "thunder-module"; }
fs::path SignedBaseLibrary() { return NUVO_TEST_BASE_LIBRARY; }
fs::path UnsignedBaseLibrary() { return NUVO_TEST_BASE_LIBRARY_UNSIGNED; }
fs::path CanaryObject(char which) { return which == 'a' ? NUVO_TEST_CANARY_A : NUVO_TEST_CANARY_B; }

std::vector<std::uint8_t> ModuleImageOf(const fs::path& elf, bool withResourceSlot) {
  modulepack::ModuleImageOptions options;
  options.version.strings = {{u"FileDescription", u"test image"}};
  if (withResourceSlot) {
    options.extraResources.push_back(PeResource{PE_RT_RCDATA, PLATFORM_RESOURCE_ID, 0x0409, Bytes(128, 0)});
  }
  return modulepack::BuildModuleImage(ReadBytes(elf), options).bytes;
}

void PlatformSign(std::vector<std::uint8_t>& image, PlatformSignature kind) {
  const char* keyName = kind == PlatformSignature::TABLE     ? "table_key.pem"
                        : kind == PlatformSignature::TRAILER ? "trailer_key.pem"
                                                             : "resource_key.pem";
  std::string error;
  auto key = CRsaPrivateKey::Load((KeysDir() / keyName).string(), error);
  ASSERT_TRUE(key) << error;
  bool ok = false;
  switch (kind) {
    case PlatformSignature::TABLE: ok = SignTable(image, *key, TableSignatureOptions{}, error); break;
    case PlatformSignature::TRAILER: ok = SignTrailer(image, *key, TrailerSignatureOptions{}, error); break;
    case PlatformSignature::RESOURCE: ok = SignResource(image, *key, error); break;
  }
  ASSERT_TRUE(ok) << error;
}

namespace {

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

void AuthenticodeSign(const fs::path& file, const std::string& signer) {
  const fs::path cert = KeysDir() / (signer + ".crt");
  const fs::path key = KeysDir() / (signer + ".key");
  const fs::path out = file.string() + ".signed";
  const int status = Run(std::string(NUVO_OSSLSIGNCODE) + " sign -certs " + Quote(cert) + " -key " +
                         Quote(key) + " -h sha256 -in " + Quote(file) + " -out " + Quote(out));
  ASSERT_EQ(status, 0) << "osslsigncode sign failed for " << file;
  fs::rename(out, file);
}

bool OsslsigncodeVerifies(const fs::path& file) {
  return Run(std::string(NUVO_OSSLSIGNCODE) + " verify -CAfile " + Quote(KeysDir() / "codesign_root.crt") +
             " -in " + Quote(file)) == 0;
}

CertificateBlob FindPkcs7(const std::vector<std::uint8_t>& image) {
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                      static_cast<std::uint32_t>(image[at + 3]) << 24);
  };
  const std::size_t optional = u32(0x3C) + 24;
  const std::size_t security = optional + 96 + 4 * 8;  // PE32
  CertificateBlob blob;
  blob.offset = u32(security) + 8;
  // The DER SEQUENCE's own length: 30 82 hi lo.
  blob.length = 4 + (static_cast<std::size_t>(image[blob.offset + 2]) << 8 | image[blob.offset + 3]);
  return blob;
}

CCanaryLog::CCanaryLog(const fs::path& file) : file(file) {
  ::setenv("NUVO_CANARY_FILE", file.c_str(), 1);
}
CCanaryLog::~CCanaryLog() { ::unsetenv("NUVO_CANARY_FILE"); }
std::string CCanaryLog::Text() const { return ReadAll(file); }

}  // namespace thunder_test
