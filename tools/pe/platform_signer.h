// Signing PE images with the platform's own three signature formats: the 664-byte trailer block
// (RSA-4096 over SHA-256), the 0xF000 certificate-table entry (RSA-1024 over MD5, with
// attributes) and the 128-byte RT_RCDATA 737 resource (RSA-1024 over MD5). Each signer edits the
// image in memory and fixes the PE checksum afterwards. False with a reason on failure, the image
// then unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_bytes.h"
#include "pe/rsa_private_key.h"

constexpr std::uint16_t PLATFORM_CERTIFICATE_TYPE = 0xF000;
constexpr std::uint32_t PLATFORM_TRAILER_SIZE = 664;
constexpr std::uint16_t PLATFORM_RESOURCE_ID = 737;

struct SignatureAttribute {
  std::uint16_t type = 0;
  Bytes value;
};
SignatureAttribute TextAttribute(std::uint16_t type, std::u16string_view text);  // types 4 to 7
SignatureAttribute Value8Attribute(std::uint64_t value);                         // type 8
SignatureAttribute ExpiryAttribute(std::uint64_t fileTimeTicks);                 // type 9

struct TableSignatureOptions {
  std::uint16_t format = 2;  // 1, 2 or 3
  std::vector<SignatureAttribute> attributes;
  Bytes rawAttributeBytes;  // appended verbatim after the attributes (for malformed fixtures)
};

struct TrailerSignatureOptions {
  std::uint16_t keyId = 1;
  // The signed payload is the 15-byte DigestInfo header and the SHA-256 value, cut to this many
  // bytes (fixtures use fewer than 47).
  std::size_t payloadLength = 47;
};

// Replaces every 0xF000 entry by one new entry at the end of the certificate table.
bool SignTable(Bytes& image, const CRsaPrivateKey& key, const TableSignatureOptions& options,
               std::string& error);
// Places (or replaces) the trailer block just before the certificate table, or at the end.
bool SignTrailer(Bytes& image, const CRsaPrivateKey& key, const TrailerSignatureOptions& options,
                 std::string& error);
// Writes the signature into the image's 128-byte RT_RCDATA 737 resource, which must exist.
bool SignResource(Bytes& image, const CRsaPrivateKey& key, std::string& error);

// The digests each format signs, as the verifier lays the file out (exposed for tests).
bool TableDigest(const Bytes& image, const Bytes& attributes, std::uint8_t digest[16],
                 std::string& error);
bool TrailerDigest(const Bytes& image, std::uint32_t trailerOffset, std::uint8_t digest[32],
                   std::string& error);
bool ResourceDigest(const Bytes& image, std::uint8_t digest[16], std::string& error);

// Offset of the image's trailer block when it has one (magics at both ends), else -1.
std::int64_t FindTrailerBlock(const Bytes& image);
