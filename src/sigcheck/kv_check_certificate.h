// The platform's own code signature on PE files (not Authenticode): RSA with built-in public keys
// over an MD5 or SHA-256 digest of the file, carried in a 664-byte trailer block before the
// certificate table (tried first), in a certificate-table entry of type 0xF000 with signed
// attributes, or in the 128-byte RT_RCDATA resource 737. Failures are reported to the thread's
// error record. Any thread; each check touches only its own objects and the given file.
#pragma once

#include <cstdint>
#include <string>

#include "sigcheck/image_file.h"

// Results.
constexpr std::uint32_t SIGNATURE_NONE = 0;     // none, or not accepted
constexpr std::uint32_t SIGNATURE_INVALID = 1;  // present but not valid
constexpr std::uint32_t SIGNATURE_EXPIRED = 2;  // valid but expired
constexpr std::uint32_t SIGNATURE_VALID = 3;

// SignatureInfo::status.
constexpr std::uint32_t SIGNATURE_STATUS_READ = 0;
constexpr std::uint32_t SIGNATURE_STATUS_NOTHING = 1;
constexpr std::uint32_t SIGNATURE_STATUS_BUFFER_TOO_SMALL = 2;
constexpr std::uint32_t SIGNATURE_STATUS_NO_BUFFER = 3;

// SignatureInfo::kind.
constexpr std::uint32_t SIGNATURE_KIND_TABLE_FORMAT1 = 0;
constexpr std::uint32_t SIGNATURE_KIND_TABLE_FORMAT2 = 1;
constexpr std::uint32_t SIGNATURE_KIND_TABLE_FORMAT3 = 2;
constexpr std::uint32_t SIGNATURE_KIND_RESOURCE = 3;
constexpr std::uint32_t SIGNATURE_KIND_TRAILER = 4;

constexpr std::uint32_t SIGNATURE_BUFFER_SIZE = 8192;
constexpr std::uint16_t CERTIFICATE_REVISION = 0x0100;
constexpr std::uint32_t TRAILER_MAGIC_START = 0x63576C6F;  // "olWc"
constexpr std::uint32_t TRAILER_MAGIC_END = 0x6232383D;    // "=82b"
constexpr std::uint32_t TRAILER_KEY_ID_OFFSET = 132;

// Attribute types of a certificate-table signature.
constexpr std::uint16_t ATTRIBUTE_TEXT_FIRST = 4;  // 4 to 7: UTF-16 text ending in a 0 unit
constexpr std::uint16_t ATTRIBUTE_TEXT_LAST = 7;
constexpr std::uint16_t ATTRIBUTE_VALUE8 = 8;  // 8 bytes, not interpreted
constexpr std::uint16_t ATTRIBUTE_EXPIRY = 9;  // FILETIME (UTC), 0 = none

// RSA status values of RsaPublicDecrypt.
constexpr int RSA_STATUS_OK = 0;
constexpr int RSA_ERROR_DATA = 1025;
constexpr int RSA_ERROR_LENGTH = 1030;

struct SignatureInfo {
  std::uint32_t status = SIGNATURE_STATUS_NOTHING;
  std::uint32_t kind = 0;
  // Attributes 4 to 7: UTF-16LE text inside buffer, ending in a 0 unit; null when absent. The
  // bytes need not be aligned for char16_t: read them with AttributeText.
  const std::uint8_t* text4 = nullptr;
  const std::uint8_t* text5 = nullptr;
  const std::uint8_t* text6 = nullptr;
  const std::uint8_t* text7 = nullptr;
  std::uint8_t value8[8] = {};
  std::uint64_t expiry = 0;  // FILETIME ticks, UTC
  std::uint32_t size = 0;
  std::uint8_t* buffer = nullptr;  // in
  std::uint32_t bufferSize = 0;    // in
};

template <std::size_t FieldBytes>
struct RsaPublicKey {
  std::uint16_t bits;
  std::uint8_t modulus[FieldBytes];   // big-endian, right-aligned
  std::uint8_t exponent[FieldBytes];  // big-endian, right-aligned
};
using RsaPublicKey1024 = RsaPublicKey<128>;
using RsaPublicKey4096 = RsaPublicKey<512>;
static_assert(sizeof(RsaPublicKey4096) == 1026);

struct TrailerKeyEntry {
  std::uint16_t keyId;
  RsaPublicKey4096 key;
  std::uint32_t keySize;  // 1026
};

// result may be null: the check then stops after reading and parsing the entry. info may be null:
// an internal 8192-byte buffer holds the entry. False on an I/O, memory or buffer failure (result
// then keeps its value and info its status 1, 2 or 3); true when result and info hold the answer.
bool CheckFileSignature(IImageFile& file, std::uint32_t* result, SignatureInfo* info);

// True, with kind set to the signature's kind, only when the file's result is 2 or 3; otherwise
// false with kind -1. kind may be null.
bool CheckFileSignatureByPath(const std::u16string& path, std::int32_t* kind);

// Splits a certificate-table entry of size bytes (read, alignment included) into its signature and
// attributes, and fills info's kind and attribute fields.
bool ParseSignatureEntry(const std::uint8_t* entry, std::uint32_t size, SignatureInfo& info,
                         const std::uint8_t*& signature, std::uint32_t& signatureLength,
                         const std::uint8_t*& attributes, std::uint32_t& attributesLength);

// The RSA public-key operation with the PKCS #1 v1.5 block type 1 check. outputLength: in, the
// capacity; out, the data's length. Returns RSA_STATUS_OK, RSA_ERROR_DATA or RSA_ERROR_LENGTH.
int RsaPublicDecrypt(std::uint8_t* output, std::uint32_t& outputLength, const std::uint8_t* input,
                     std::uint32_t inputLength, const RsaPublicKey1024& key);
// The 4096-bit variant: the input is always 512 bytes.
int RsaPublicDecrypt(std::uint8_t* output, std::uint32_t& outputLength, const std::uint8_t* input,
                     std::uint32_t inputLength, const RsaPublicKey4096& key);

// Text of an attribute pointer of SignatureInfo; empty for null.
std::u16string AttributeText(const std::uint8_t* text);
