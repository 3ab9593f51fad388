/*
 * Validates one certificate table entry, splits it into signature bytes and attribute bytes, then
 * walks the attributes into a SignatureInfo. The signature, attribute and text pointers refer to
 * the caller's entry buffer, which must outlive them. A failed check reports an application error
 * and returns false; some outputs may already be set by then, so they count only after a true
 * result.
 */
#include <cstring>

#include "sigcheck/check_report.h"
#include "sigcheck/image_read.h"
#include "sigcheck/kv_check_certificate.h"

namespace {

constexpr std::uint32_t ENTRY_HEADER_SIZE = 8;
constexpr std::uint32_t ELEMENT_HEADER_SIZE = 4;

bool InvalidLength() {
  CHECK_APP_ERROR(1, u"签名长度无效");
  return false;
}

bool InvalidFormat() {
  CHECK_APP_ERROR(1, u"签名格式无效");
  return false;
}

// Runs before the first check, so an attribute the entry lacks reads as null or zero, not as a
// value left from an earlier entry.
void ClearParsedFields(SignatureInfo& info) {
  info.kind = 0;
  info.text4 = info.text5 = info.text6 = info.text7 = nullptr;
  std::memset(info.value8, 0, sizeof(info.value8));
  info.expiry = 0;
}

// Elements are packed without padding: a 16-bit type, a 16-bit length that includes this 4-byte
// header, then the value. Unknown types are skipped by their length, and a repeated type
// overwrites the earlier value. An empty attribute area is accepted.
bool WalkAttributes(const std::uint8_t* attributes, std::uint32_t length, SignatureInfo& info) {
  std::uint32_t at = 0;
  while (at < length) {
    const std::uint32_t left = length - at;
    // An element header cut off by the end of the entry is as impossible as a too-long element.
    if (left < ELEMENT_HEADER_SIZE) return InvalidLength();
    const std::uint8_t* element = attributes + at;
    const std::uint16_t type = LoadU16(element);
    const std::uint16_t elementLength = LoadU16(element + 2);
    // The upper bound keeps the value inside the entry; the lower one refuses empty values and
    // guarantees that the loop advances.
    if (elementLength > left || elementLength <= ELEMENT_HEADER_SIZE) return InvalidLength();
    if (type >= ATTRIBUTE_TEXT_FIRST && type <= ATTRIBUTE_TEXT_LAST) {
      // Whole UTF-16 units only, so that a reader stops at the final 0 unit inside the element.
      if ((elementLength - ELEMENT_HEADER_SIZE) % 2 != 0 || LoadU16(element + elementLength - 2) != 0) {
        return InvalidFormat();
      }
      const std::uint8_t* text = element + ELEMENT_HEADER_SIZE;
      if (type == 4) info.text4 = text;
      if (type == 5) info.text5 = text;
      if (type == 6) info.text6 = text;
      if (type == 7) info.text7 = text;
    } else if (type == ATTRIBUTE_VALUE8 || type == ATTRIBUTE_EXPIRY) {
      if (elementLength != 12) return InvalidFormat();
      if (type == ATTRIBUTE_VALUE8) {
        std::memcpy(info.value8, element + 4, 8);
      } else {
        info.expiry = static_cast<std::uint64_t>(LoadU32(element + 4)) |
                      (static_cast<std::uint64_t>(LoadU32(element + 8)) << 32);
      }
    }
    at += elementLength;
  }
  return true;
}

}  // namespace

bool ParseSignatureEntry(const std::uint8_t* entry, std::uint32_t size, SignatureInfo& info,
                         const std::uint8_t*& signature, std::uint32_t& signatureLength,
                         const std::uint8_t*& attributes, std::uint32_t& attributesLength) {
  ClearParsedFields(info);
  signature = attributes = nullptr;
  signatureLength = attributesLength = 0;
  if (entry == nullptr || size < ENTRY_HEADER_SIZE) return InvalidLength();
  const std::uint32_t dwLength = LoadU32(entry);
  if (dwLength > size) {
    CHECK_APP_ERROR(1, u"签名长度不匹配");
    return false;
  }
  // The format and block length fields must be there too.
  if (dwLength < ENTRY_HEADER_SIZE + 4) return InvalidLength();
  if (LoadU16(entry + 4) != CERTIFICATE_REVISION) {
    CHECK_APP_ERROR(1, u"签名版本无效");
    return false;
  }
  const std::uint16_t format = LoadU16(entry + 8);
  // This length starts at the format field, so it includes 4 bytes that are not signature. With
  // dwLength 152 and blockLength 132, the signature is 128 bytes at offset 12 and the attributes
  // are 12 bytes at offset 140.
  const std::uint32_t blockLength = LoadU16(entry + 10);
  if (blockLength > dwLength - ENTRY_HEADER_SIZE) return InvalidLength();
  if (format < 1 || format > 3) return InvalidFormat();
  info.kind = format - 1u;
  if (blockLength <= 4) return InvalidLength();
  signature = entry + 12;
  signatureLength = blockLength - 4;
  attributes = entry + ENTRY_HEADER_SIZE + blockLength;
  attributesLength = dwLength - ENTRY_HEADER_SIZE - blockLength;
  return WalkAttributes(attributes, attributesLength, info);
}

// Has no length to stop at, so it relies on the terminator check in WalkAttributes. The text ends
// at the first 0 unit even if more units follow; null gives an empty string.
std::u16string AttributeText(const std::uint8_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (const std::uint8_t* p = text; LoadU16(p) != 0; p += 2) out += static_cast<char16_t>(LoadU16(p));
  return out;
}
