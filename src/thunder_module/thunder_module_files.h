// What the Thunder module check looks at: where the module folder and the base library lie
// relative to the client's version folder, the files that must carry the vendor's signature,
// and the support libraries that must match expected digests.
#pragma once

#include <array>
#include <string>

// The Thunder module folder: the version folder's "..\plugin\xunlei", ".." resolved.
std::u16string ModuleFolderOfVersion(const std::u16string& versionFolder);
// The base library: the version folder's "Nuvo\Zizizura.dll".
std::u16string BaseLibraryPath(const std::u16string& versionFolder);

// Relative to the module folder, in check order.
constexpr std::size_t THUNDER_SIGNED_FILE_COUNT = 6;
constexpr std::size_t THUNDER_HASHED_FILE_COUNT = 5;
std::array<std::u16string, THUNDER_SIGNED_FILE_COUNT> ThunderSignedFiles();

struct HashedFile {
  std::u16string path;
  std::u16string expectedMd5;  // 32 hexadecimal digits, upper case
};
std::array<HashedFile, THUNDER_HASHED_FILE_COUNT> ThunderHashedFiles();

// The one accepted signer, compared without regard to case.
inline constexpr char16_t THUNDER_SIGNER[] = u"ShenZhen Thunder Networking Technologies Ltd.";
