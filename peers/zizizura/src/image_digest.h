// One pass over an image: its Authenticode digest (everything but the checksum field, the
// security directory entry and the certificate table) and its PE checksum.
#pragma once

#include <cstdint>
#include <vector>

#include <openssl/evp.h>

#include "image_file.h"
#include "pe_signature_layout.h"

namespace zizizura {

struct ImageDigest {
  std::vector<std::uint8_t> digest;
  std::uint32_t checksum = 0;
};

// False when the file cannot be read to its end or the digest cannot be computed.
bool ComputeImageDigest(CImageFile& file, const PeSignatureLayout& layout, const EVP_MD* md,
                        ImageDigest& result);

}  // namespace zizizura
