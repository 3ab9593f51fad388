#include "pe_signature_layout.h"

#include <algorithm>

namespace zizizura {
namespace {

constexpr std::uint16_t MAGIC_PE32 = 0x010B;
constexpr std::uint16_t MAGIC_PE32_PLUS = 0x020B;
constexpr std::uint16_t WIN_CERT_REVISION_2_0 = 0x0200;
constexpr std::uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;
constexpr std::uint32_t SECURITY_DIRECTORY = 4;
// Far above any real signature (a few kilobytes with its chain).
constexpr std::uint32_t MAX_SIGNATURE_ENTRY = 1 << 20;

// The bytes from an entry's end up to the next multiple of 8 (or the table's end) hold nothing:
// they are outside the digest and outside the signature, so any value there would pass
// unnoticed, which Windows' strict certificate-padding check refuses.
bool AlignmentIsZero(CImageFile& file, std::uint64_t entryEnd, std::uint64_t tableEnd) {
  const std::uint64_t alignedEnd = std::min((entryEnd + 7) & ~std::uint64_t{7}, tableEnd);
  std::uint8_t padding[8] = {};
  const std::size_t count = static_cast<std::size_t>(alignedEnd - entryEnd);
  if (count == 0) return true;
  if (!file.Read(entryEnd, count, padding)) return false;
  return std::all_of(padding, padding + count, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

// Offsets are computed in 64 bits so that a large lfanew cannot wrap. Narrowing them afterwards
// loses nothing, because the reads there succeeded and CImageFile refuses files beyond 32-bit
// sizes.
bool ReadPeSignatureLayout(CImageFile& file, PeSignatureLayout& layout) {
  layout = {};
  const auto mz = file.Get<std::uint16_t>(0);
  const auto lfanew = file.Get<std::uint32_t>(0x3C);
  if (!mz || *mz != 0x5A4D || !lfanew) return false;
  const auto signature = file.Get<std::uint32_t>(*lfanew);
  if (!signature || *signature != 0x00004550) return false;
  // With lfanew at 128, the file header is at 132, the optional header at 152 and the checksum at
  // 216.
  const std::uint64_t fileHeader = std::uint64_t{*lfanew} + 4;
  const auto optionalSize = file.Get<std::uint16_t>(fileHeader + 16);
  const std::uint64_t optional = fileHeader + 20;
  const auto magic = file.Get<std::uint16_t>(optional);
  if (!optionalSize || !magic) return false;
  // The two formats differ in the width of some fields before the directory count. For an optional
  // header at 152, the count is at 244 and the security entry at 280 in PE32, and at 260 and 296
  // in PE32+.
  std::uint64_t directoryCountField = 0;
  if (*magic == MAGIC_PE32) directoryCountField = optional + 92;
  else if (*magic == MAGIC_PE32_PLUS) directoryCountField = optional + 108;
  else return false;
  const auto directoryCount = file.Get<std::uint32_t>(directoryCountField);
  if (!directoryCount) return false;
  const std::uint64_t securityEntry = directoryCountField + 4 + 8 * SECURITY_DIRECTORY;
  // The entry must be one the header declares, inside the optional header.
  if (*directoryCount <= SECURITY_DIRECTORY || securityEntry + 8 > optional + *optionalSize) {
    return false;
  }
  const auto storedChecksum = file.Get<std::uint32_t>(optional + 64);
  const auto tableOffset = file.Get<std::uint32_t>(securityEntry);
  const auto tableSize = file.Get<std::uint32_t>(securityEntry + 4);
  if (!storedChecksum || !tableOffset || !tableSize) return false;
  layout.checksumOffset = static_cast<std::uint32_t>(optional + 64);
  layout.storedChecksum = *storedChecksum;
  layout.securityEntryOffset = static_cast<std::uint32_t>(securityEntry);
  // An offset or a size of zero means no table; both fields then stay 0 and the file counts as
  // unsigned.
  if (*tableOffset != 0 && *tableSize != 0) {
    layout.certTableOffset = *tableOffset;
    layout.certTableSize = *tableSize;
  }
  return true;
}

CertificateLookup ReadPkcs7Entry(CImageFile& file, const PeSignatureLayout& layout,
                                 std::vector<std::uint8_t>& content) {
  content.clear();
  if (layout.certTableOffset == 0) return CertificateLookup::NONE;
  const std::uint64_t start = layout.certTableOffset;
  const std::uint64_t end = start + layout.certTableSize;
  // The digest covers everything before the table; a table that does not end the file would
  // leave bytes that are neither signed nor part of the signature.
  if (end != file.Size() || start < layout.securityEntryOffset + 8) {
    return CertificateLookup::MALFORMED;
  }
  std::uint64_t at = start;
  while (end - at >= 8) {
    const auto length = file.Get<std::uint32_t>(at);
    const auto revision = file.Get<std::uint16_t>(at + 4);
    const auto type = file.Get<std::uint16_t>(at + 6);
    if (!length || !revision || !type) return CertificateLookup::MALFORMED;
    if (*length < 8 || *length > end - at) return CertificateLookup::MALFORMED;
    if (*type == WIN_CERT_TYPE_PKCS_SIGNED_DATA && *revision == WIN_CERT_REVISION_2_0) {
      if (*length > MAX_SIGNATURE_ENTRY) return CertificateLookup::MALFORMED;
      content.resize(*length - 8);
      if (!file.Read(at + 8, content.size(), content.data())) return CertificateLookup::MALFORMED;
      if (!AlignmentIsZero(file, at + *length, end)) return CertificateLookup::MALFORMED;
      return CertificateLookup::FOUND;
    }
    at += (std::uint64_t{*length} + 7) & ~std::uint64_t{7};
  }
  return CertificateLookup::NONE;
}

}  // namespace zizizura
