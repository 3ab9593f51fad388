// Verifies a file's Authenticode signature: the image digest by the Authenticode rules against
// the signed one, the PKCS #7 signature over the signed content, and the signer's chain to the
// trusted root. The answer is what the file-signature object reports.
#pragma once

#include <cstdint>
#include <string>

namespace zizizura {

struct SignerIdentity {
  std::u16string commonName;
  std::u16string issuer;
  std::u16string organization;
};

struct FileVerdict {
  std::uint32_t verdict = 0;     // attribute 1
  std::uint32_t imageState = 0;  // attribute 4
  bool hasSigner = false;        // a signer certificate was identified
  SignerIdentity signer;
};

// False when the file cannot be opened; otherwise the verdict on it.
bool VerifyFileSignature(const std::u16string& path, FileVerdict& result);

}  // namespace zizizura
