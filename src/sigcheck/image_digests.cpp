// The three digest layouts: which ranges each signature kind leaves out or zeroes.
#include <new>
#include <vector>

#include <openssl/evp.h>

#include "sigcheck/image_read.h"
#include "sigcheck/kv_image_hlp.h"

namespace {

bool UpdateDigest(void* context, const std::uint8_t* bytes, std::uint32_t length) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), bytes, length) == 1;
}

// The alignment bytes after an entry are left out together with it: a length of 1001 becomes 1008,
// while 1000 stays as it is. The 64-bit sum keeps the addition from wrapping.
std::uint32_t RoundUpToAlignment(std::uint32_t length) {
  const std::uint64_t rounded =
      (static_cast<std::uint64_t>(length) + CERTIFICATE_ALIGNMENT - 1) / CERTIFICATE_ALIGNMENT *
      CERTIFICATE_ALIGNMENT;
  // A length near 4 GiB cannot be a range the walk reads; it fails there as too long.
  return rounded > 0xFFFFFFFFu ? 0xFFFFFFF8u : static_cast<std::uint32_t>(rounded);
}

}  // namespace

// Leaves the CheckSum field, the security directory entry and the certificate entries of the
// platform's type out of the digest; entries of other types are still digested. The security entry
// and the certificates do count in the checksum, which skips just its own field. Index entries are
// added in table order, and the walk fails if their offsets do not ascend.
bool DigestImageForTableSignature(ImageSignatureFile& image, EVP_MD_CTX* md5,
                                  std::uint32_t& storedChecksum, std::uint32_t* computedChecksum) {
  const PeLayout& layout = image.layout;
  std::vector<HashRange> ranges;
  try {
    ranges.reserve(2 + image.signatureCount);
    ranges.push_back({layout.checksumOffset, 4, 0, 1});
    ranges.push_back({layout.securityEntryOffset, 8, 0, 0});
    for (std::uint32_t i = 0; i < image.signatureCount; ++i) {
      const SignatureIndexEntry& entry = image.index[i];
      if (entry.wCertificateType != CERTIFICATE_TYPE_PLATFORM) continue;
      ranges.push_back({static_cast<std::uint64_t>(layout.certTableOffset) + entry.offset,
                        RoundUpToAlignment(entry.dwLength), 0, 0});
    }
  } catch (const std::bad_alloc&) {
    ReportImageOutOfMemory(__LINE__);
    return false;
  }
  // UpdatePeChecksum adds to what is already there, so a sum left by an earlier digest of the same
  // image would carry into this one.
  image.checksumSum = 0;
  image.checksumOddByte = 0;
  storedChecksum = layout.storedChecksum;
  std::uint64_t fileSize = 0;
  const bool walked = WalkHashRanges(image, ranges.data(), static_cast<std::uint32_t>(ranges.size()),
                                     UpdateDigest, md5,
                                     computedChecksum != nullptr ? UpdatePeChecksum : nullptr,
                                     &image, &fileSize);
  if (!walked) return false;
  if (computedChecksum != nullptr) *computedChecksum = FinishPeChecksum(image, fileSize);
  return true;
}

// Covers the file up to resourceDirOffset, where the zero-length range ends the walk. The two
// header fields are replaced by zeros, not dropped, so the digest takes in exactly
// resourceDirOffset bytes.
bool DigestImageForResourceSignature(ImageSignatureFile& image, EVP_MD_CTX* md5) {
  const PeLayout& layout = image.layout;
  const HashRange ranges[] = {
      {layout.checksumOffset, 4, 1, 1},
      {layout.securityEntryOffset, 8, 1, 0},
      {layout.resourceDirOffset, 0, 0, 0},
  };
  return WalkHashRanges(image, ranges, 3, UpdateDigest, md5, nullptr, nullptr, nullptr);
}

bool DigestImageForTrailerSignature(ImageSignatureFile& image, EVP_MD_CTX* sha256) {
  const PeLayout& layout = image.layout;
  // Room for the conditional stub block and the four fixed ranges, listed in the ascending order
  // that the walk demands.
  HashRange ranges[5];
  std::uint32_t count = 0;
  if (layout.dosStubBlockOffset == DOS_STUB_BLOCK_OFFSET && !layout.isPe32Plus && layout.isNative &&
      layout.hasInitSection) {
    // Bytes 128 to 271 enter the digest as zeros.
    ranges[count++] = {DOS_STUB_BLOCK_OFFSET, DOS_STUB_BLOCK_SIZE, 1, 0};
  }
  ranges[count++] = {layout.checksumOffset, 4, 1, 0};
  ranges[count++] = {layout.securityEntryOffset, 8, 1, 0};
  ranges[count++] = {layout.trailerSignatureOffset, TRAILER_SIGNATURE_SIZE, 1, 0};
  // Ends the walk at the trailer's end, so whatever follows it is not digested.
  ranges[count++] = {layout.trailerEnd, 0, 0, 0};
  return WalkHashRanges(image, ranges, count, UpdateDigest, sha256, nullptr, nullptr, nullptr);
}
