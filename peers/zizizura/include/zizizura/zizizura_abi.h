// The base library's binary interface: the two exports and the COM-style objects they hand out.
// Objects are tables of function pointers (slot n at index n), called with the object itself
// as the first argument; wide strings are UTF-16.
#pragma once

#include <cstdint>

namespace zizizura {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// {6066F80A-4B6D-4D49-B5DC-DB9D1DD07253}: the file-signature object.
constexpr Guid CLSID_FILE_SIGNATURE = {
    0x6066F80A, 0x4B6D, 0x4D49, {0xB5, 0xDC, 0xDB, 0x9D, 0x1D, 0xD0, 0x72, 0x53}};

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

// Exports. "InitLibs" gets a table {u32 count; u32 entries[count]} and returns 0 on success;
// "CreateObject" returns a negative result on failure.
using InitLibsFunction = std::int32_t (*)(std::uint32_t* exportTable);
using CreateObjectFunction = HRESULT (*)(const Guid* classId, void** object);
constexpr std::uint32_t EXPORT_TABLE_ENTRIES = 256;

// File-signature object slots.
constexpr int SLOT_QUERY_INTERFACE = 0;
constexpr int SLOT_ADD_REF = 1;
constexpr int SLOT_RELEASE = 2;
constexpr int SLOT_OPEN = 3;           // int (self, const char16_t* path, u32 flags): nonzero = open
constexpr int SLOT_GET_ATTRIBUTE = 21; // HRESULT (self, u32 attribute, u32* value)
constexpr int SLOT_GET_SIGNER = 22;    // HRESULT (self, void** signer, u32 reserved)
constexpr int FILE_SIGNATURE_SLOTS = 23;

// Signer object slots.
constexpr int SLOT_SIGNER_TEXT = 6;  // int (self, u32 attribute, char16_t* buffer, u32 units)
constexpr int SIGNER_SLOTS = 7;

// File attribute 1: the verdict on the file's Authenticode signature.
//   bits 0-3   VERDICT_*; 2 to 7 mean a signature that verified and is trusted
//   bits 8-11  DIGEST_ALGORITHM_* of the signed image digest
constexpr std::uint32_t ATTRIBUTE_VERDICT = 1;
constexpr std::uint32_t VERDICT_NOT_OPEN = 0;        // nothing opened yet
constexpr std::uint32_t VERDICT_UNSIGNED = 1;        // a PE image without an Authenticode signature
constexpr std::uint32_t VERDICT_TRUSTED = 2;         // digest, signature and chain all verified
constexpr std::uint32_t VERDICT_MALFORMED = 8;       // not a PE image, or an unreadable signature
constexpr std::uint32_t VERDICT_BAD_SIGNATURE = 9;   // the PKCS #7 signature does not verify
constexpr std::uint32_t VERDICT_UNTRUSTED = 10;      // the signer's chain does not reach the root
constexpr std::uint32_t VERDICT_DIGEST_MISMATCH = 11;  // the image changed after signing
constexpr std::uint32_t VERDICT_MASK = 0x000F;
constexpr std::uint32_t DIGEST_ALGORITHM_SHIFT = 8;
constexpr std::uint32_t DIGEST_ALGORITHM_SHA1 = 1;
constexpr std::uint32_t DIGEST_ALGORITHM_SHA256 = 2;
constexpr std::uint32_t DIGEST_ALGORITHM_SHA384 = 3;
constexpr std::uint32_t DIGEST_ALGORITHM_SHA512 = 4;

// File attribute 4: what the image's structure says.
//   bit 0      the file is a PE image whose headers could be read
//   bit 1      it has a certificate table
//   bit 2      its stored PE checksum equals the computed one
//   bits 12-15 DIGEST_STATE_*: the Authenticode image digest against the signed one
constexpr std::uint32_t ATTRIBUTE_IMAGE_STATE = 4;
constexpr std::uint32_t IMAGE_IS_PE = 0x0001;
constexpr std::uint32_t IMAGE_HAS_CERTIFICATES = 0x0002;
constexpr std::uint32_t IMAGE_CHECKSUM_VALID = 0x0004;
constexpr std::uint32_t DIGEST_STATE_SHIFT = 12;
constexpr std::uint32_t DIGEST_STATE_NOT_COMPARED = 0;
constexpr std::uint32_t DIGEST_STATE_MISMATCH = 1;
constexpr std::uint32_t DIGEST_STATE_MATCH = 2;

// Signer text attributes.
constexpr std::uint32_t SIGNER_COMMON_NAME = 1;
constexpr std::uint32_t SIGNER_ISSUER = 2;        // issuer's organisation, else its common name
constexpr std::uint32_t SIGNER_ORGANIZATION = 3;  // the signer's name

}  // namespace zizizura
