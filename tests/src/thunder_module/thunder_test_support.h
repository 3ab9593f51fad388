// Fixtures for the module-image, base-library and module-check tests: temporary folders, file
// edits, module images of the canary library, and signing with the build's keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "read_all.h"
#include "temp_folder.h"

namespace thunder_test {

namespace fs = std::filesystem;

using test_support::CTempFolder;

std::u16string U16(const fs::path& path);
std::vector<std::uint8_t> ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
void FlipByte(const fs::path& path, std::size_t offset);
using test_support::ReadAll;

// Build outputs.
fs::path BuildDir();
fs::path KeysDir();
fs::path StagedThunderModule();  // the module folder as the build staged it
fs::path SignedBaseLibrary();    // Zizizura.dll with its platform signature
fs::path UnsignedBaseLibrary();
fs::path CanaryObject(char which);  // 'a' or 'b'

// A module image of an ELF file, optionally with a zeroed 128-byte RT_RCDATA 737 resource.
std::vector<std::uint8_t> ModuleImageOf(const fs::path& elf, bool withResourceSlot = false);

enum class PlatformSignature { TABLE, TRAILER, RESOURCE };
// Signs the image in memory with the build's key for that signature.
void PlatformSign(std::vector<std::uint8_t>& image, PlatformSignature kind);

// Authenticode-signs in place with osslsigncode and a certificate from the keys folder
// ("codesign_leaf" or one of the "test_signer_*" names).
void AuthenticodeSign(const fs::path& file, const std::string& signer);
// osslsigncode's verdict on a file against the trusted root.
bool OsslsigncodeVerifies(const fs::path& file);

// The file offset and length of the PKCS #7 blob in a signed image.
struct CertificateBlob {
  std::size_t offset = 0;
  std::size_t length = 0;
};
CertificateBlob FindPkcs7(const std::vector<std::uint8_t>& image);

// Sets NUVO_CANARY_FILE for the test and clears it afterwards.
class CCanaryLog {
 public:
  explicit CCanaryLog(const fs::path& file);
  ~CCanaryLog();
  std::string Text() const;

 private:
  fs::path file;
};

}  // namespace thunder_test
