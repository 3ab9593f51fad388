/*
 * Reads the image once in chunks and feeds each chunk to both the PE checksum and the Authenticode
 * digest. The checksum takes every byte, while the digest takes only the parts of the chunk that
 * fall in three ranges around the excluded fields. The layout must come from a successful
 * ReadPeSignatureLayout on the same file.
 */
#include "image_digest.h"

#include <algorithm>
#include <memory>

namespace zizizura {
namespace {

constexpr std::size_t CHUNK = 1 << 20;

struct FreeDigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The PE checksum: 16-bit little-endian words summed with end-around carry, the checksum field
// counted as zero, plus the file length. Chunks are even-sized, so words never straddle them;
// the carries are folded once per chunk (a chunk's sum cannot overflow 64 bits).
class CChecksum {
 public:
  void Add(const std::uint8_t* data, std::size_t length) {
    std::uint64_t chunk = 0;
    const std::size_t words = length / 2;
    for (std::size_t i = 0; i < words; ++i) {
      // The bytes 34 12 add 0x1234.
      chunk += static_cast<std::uint32_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    // Only the last chunk can be odd; its final byte counts as a word with a zero high byte.
    if (length % 2 != 0) chunk += data[length - 1];
    // Folding repeats because adding the carry can carry again: 0x1FFFF becomes 0x10000, then 1.
    sum += chunk;
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // The length is added after folding and is not folded itself: 0x1234 with a file of 0x10000
  // bytes gives 0x11234.
  std::uint32_t Finish(std::uint64_t fileSize) const {
    return static_cast<std::uint32_t>(sum + fileSize);
  }

 private:
  std::uint64_t sum = 0;
};

struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

}  // namespace

bool ComputeImageDigest(CImageFile& file, const PeSignatureLayout& layout, const EVP_MD* md,
                        ImageDigest& result) {
  std::unique_ptr<EVP_MD_CTX, FreeDigestContext> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return false;
  const std::uint64_t size = file.Size();
  const std::uint64_t signedEnd = layout.certTableOffset != 0 ? layout.certTableOffset : size;
  // Keeps the ranges below in ascending order and apart, as the digest depends on the order of its
  // bytes.
  if (layout.checksumOffset + 4 > layout.securityEntryOffset ||
      layout.securityEntryOffset + 8 > signedEnd || signedEnd > size) {
    return false;
  }
  // With the checksum at 216, the security entry at 296 and the table at 10000, the digest covers
  // 0 to 216, 220 to 296 and 304 to 10000, ends excluded.
  const Range hashed[] = {{0, layout.checksumOffset},
                          {layout.checksumOffset + 4, layout.securityEntryOffset},
                          {layout.securityEntryOffset + 8, signedEnd}};
  CChecksum checksum;
  std::vector<std::uint8_t> buffer(CHUNK);
  for (std::uint64_t offset = 0; offset < size;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - offset));
    if (!file.Read(offset, length, buffer.data())) return false;
    // The checksum field counts as zero; the digest leaves it out anyway.
    for (std::uint64_t at = layout.checksumOffset; at < layout.checksumOffset + 4; ++at) {
      if (at >= offset && at < offset + length) buffer[static_cast<std::size_t>(at - offset)] = 0;
    }
    checksum.Add(buffer.data(), length);
    for (const Range& range : hashed) {
      // The overlap of the range with this chunk, in file offsets; it is empty when from is not
      // below to.
      const std::uint64_t from = std::max(range.begin, offset);
      const std::uint64_t to = std::min(range.end, offset + length);
      if (from < to &&
          EVP_DigestUpdate(context.get(), buffer.data() + (from - offset), to - from) != 1) {
        return false;
      }
    }
    offset += length;
  }
  result.digest.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), result.digest.data(), &digestLength) != 1) return false;
  result.digest.resize(digestLength);
  result.checksum = checksum.Finish(size);
  return true;
}

}  // namespace zizizura
