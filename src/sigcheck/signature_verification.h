// The three verifications behind CheckFileSignature. Internal to KvCheckCertificate.
#pragma once

#include <cstdint>

#include "sigcheck/kv_check_certificate.h"
#include "sigcheck/kv_image_hlp.h"

// 1 or 3.
std::uint32_t VerifyTrailerSignature(ImageSignatureFile& image, const std::uint8_t* block,
                                     const RsaPublicKey4096& key);
// 0 (no resource signature), 1 or 3.
std::uint32_t VerifyResourceSignature(ImageSignatureFile& image, const RsaPublicKey1024& key);
// 1, 2 or 3; false when the digest walk failed.
bool VerifyTableSignature(ImageSignatureFile& image, const std::uint8_t* signature,
                          std::uint32_t signatureLength, const std::uint8_t* attributes,
                          std::uint32_t attributesLength, std::uint64_t expiry,
                          const RsaPublicKey1024& key, std::uint32_t& result);

// The DER header of a DigestInfo (SHA-1 object identifier, 32-byte digest) before the trailer's
// SHA-256 value.
constexpr std::uint8_t TRAILER_DIGEST_HEADER[15] = {0x30, 0x2D, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                    0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x20};
