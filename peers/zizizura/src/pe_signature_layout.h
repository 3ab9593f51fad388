// Where the fields that Authenticode leaves out of the image digest lie, and the signature
// itself: the certificate table's first WIN_CERT_TYPE_PKCS_SIGNED_DATA entry.
#pragma once

#include <cstdint>
#include <vector>

#include "image_file.h"

namespace zizizura {

struct PeSignatureLayout {
  std::uint32_t checksumOffset = 0;
  std::uint32_t storedChecksum = 0;
  std::uint32_t securityEntryOffset = 0;  // data directory 4 (file offset, size)
  std::uint32_t certTableOffset = 0;      // 0 when there is no table
  std::uint32_t certTableSize = 0;
};

enum class CertificateLookup { FOUND, NONE, MALFORMED };

// False when the headers are not those of a PE32 or PE32+ image.
bool ReadPeSignatureLayout(CImageFile& file, PeSignatureLayout& layout);

// The content (bCertificate) of the first PKCS #7 entry. MALFORMED when the table does not end
// the file, leaves it, holds an entry whose length is impossible, or has a non-zero byte in the
// alignment after the PKCS #7 entry (its length rounded up to 8).
CertificateLookup ReadPkcs7Entry(CImageFile& file, const PeSignatureLayout& layout,
                                 std::vector<std::uint8_t>& content);

}  // namespace zizizura
