// The walk behind the three digests: the file in 32 KB chunks, with ranges left out or zeroed,
// and the PE checksum beside it.
#include <cstring>

#include "sigcheck/image_read.h"
#include "sigcheck/kv_image_hlp.h"

namespace {

// State of one walk. Both consumers are fed from image.scratch, which later steps overwrite, so a
// callback must use the bytes before it returns.
struct Walk {
  ImageSignatureFile& image;
  HashUpdate digestUpdate;
  void* digestContext;
  HashUpdate checksumUpdate;
  void* checksumContext;
};

// A null callback counts as accepting the bytes, so the same walk runs with or without a checksum.
// The digest goes first, and its refusal keeps the bytes from the checksum.
bool Deliver(Walk& walk, const std::uint8_t* bytes, std::uint32_t length, bool toDigest,
             bool toChecksum) {
  if (toDigest && walk.digestUpdate != nullptr &&
      !walk.digestUpdate(walk.digestContext, bytes, length)) {
    IMAGE_APP_ERROR(17, u"签名计算被终止");
    return false;
  }
  if (toChecksum && walk.checksumUpdate != nullptr &&
      !walk.checksumUpdate(walk.checksumContext, bytes, length)) {
    IMAGE_APP_ERROR(17, u"签名计算被终止");
    return false;
  }
  return true;
}

// Everything from position up to end, the first chunk sized so that the rest are full chunks.
bool WalkStretch(Walk& walk, std::uint64_t position, std::uint64_t end) {
  if (position == end) return true;
  IImageFile& file = *walk.image.file;
  if (!file.Seek(position)) {
    IMAGE_SYS_ERROR(u"SetFilePointerEx()失败");
    return false;
  }
  std::uint64_t left = end - position;
  // 70000 bytes left give 70000 % 32768 = 4464, then two full chunks. An exact multiple gives 0,
  // which would start the loop with an empty read.
  auto chunk = static_cast<std::uint32_t>(left % FILE_CHUNK_SIZE);
  if (chunk == 0) chunk = FILE_CHUNK_SIZE;
  while (left > 0) {
    std::uint32_t got = 0;
    if (!file.Read(walk.image.scratch, chunk, got)) {
      IMAGE_SYS_ERROR(u"ReadFile()失败");
      return false;
    }
    if (got != chunk) {
      IMAGE_APP_ERROR(1, u"文件长度不足");
      return false;
    }
    if (!Deliver(walk, walk.image.scratch, chunk, true, true)) return false;
    left -= chunk;
    chunk = FILE_CHUNK_SIZE;
  }
  return true;
}

// Treats the range as two independent streams: the checksum can get the real bytes while the
// digest gets zeros or nothing. The real bytes are delivered before the zero fill because both use
// scratch.
bool WalkRange(Walk& walk, const HashRange& range) {
  const bool summed = walk.checksumUpdate != nullptr && range.excludeFromChecksum == 0;
  // Both of these paths put the whole range into scratch, hence the 32768-byte limit. A range that
  // is merely left out needs no buffer and may be longer.
  if ((summed || range.zeroFill != 0) && range.length > FILE_CHUNK_SIZE) {
    IMAGE_APP_ERROR(8, u"跳过块的长度超过缓冲区大小");
    return false;
  }
  if (summed) {
    if (!ReadImageExact(*walk.image.file, walk.image.scratch, range.length, range.offset)) return false;
    if (!Deliver(walk, walk.image.scratch, range.length, false, true)) return false;
  }
  if (range.zeroFill != 0) {
    std::memset(walk.image.scratch, 0, range.length);
    if (!Deliver(walk, walk.image.scratch, range.length, true, false)) return false;
  }
  return true;
}

}  // namespace

// Alternates between plain stretches, fed to both consumers, and the listed ranges. position is
// the end of the last range handled, so the next one must start at or after it. The remainder of
// the file follows the last range unless a zero-length range has ended the walk.
bool WalkHashRanges(ImageSignatureFile& image, const HashRange* ranges, std::uint32_t count,
                    HashUpdate digestUpdate, void* digestContext, HashUpdate checksumUpdate,
                    void* checksumContext, std::uint64_t* fileSize) {
  std::uint64_t size = 0;
  if (!GetImageFileSize(*image.file, size)) return false;
  if (fileSize != nullptr) *fileSize = size;
  Walk walk{image, digestUpdate, digestContext, checksumUpdate, checksumContext};
  std::uint64_t position = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const HashRange& range = ranges[i];
    // Headers of a malformed file can place ranges out of order, or beyond its end.
    if (range.offset < position) {
      IMAGE_APP_ERROR(1, u"签名范围重叠或无序");
      return false;
    }
    if (range.offset > size) {
      IMAGE_APP_ERROR(1, u"文件长度不足");
      return false;
    }
    if (!WalkStretch(walk, position, range.offset)) return false;
    if (range.length == 0) return true;
    if (!WalkRange(walk, range)) return false;
    position = range.offset + range.length;
  }
  // The last range can start inside the file and end beyond it; without this test the subtraction
  // in WalkStretch would wrap to a huge length.
  if (position > size) {
    IMAGE_APP_ERROR(1, u"文件长度不足");
    return false;
  }
  return WalkStretch(walk, position, size);
}

// Adds little-endian 16-bit words: bytes 01 02 03 04 add 0x0201 + 0x0403 = 0x0604. Carries collect
// in the 64-bit total until FinishPeChecksum folds them.
bool UpdatePeChecksum(void* context, const std::uint8_t* bytes, std::uint32_t length) {
  auto& image = *static_cast<ImageSignatureFile*>(context);
  std::uint64_t sum = 0;
  const std::uint32_t words = length / 2;
  for (std::uint32_t i = 0; i < words; ++i) sum += LoadU16(bytes + 2 * i);
  image.checksumSum += sum;
  if (length % 2 != 0) image.checksumOddByte = bytes[length - 1];
  return true;
}

std::uint32_t FinishPeChecksum(const ImageSignatureFile& image, std::uint64_t fileSize) {
  std::uint64_t sum = image.checksumSum;
  // Adds the 16-bit parts together until the sum fits in one: 0x12345 becomes 0x2345 + 1 = 0x2346.
  while (sum > 0xFFFF) {
    sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFFFF) + ((sum >> 32) & 0xFFFF) + (sum >> 48);
  }
  const auto folded = static_cast<std::uint32_t>((image.checksumOddByte + sum) % 65536);
  return folded + static_cast<std::uint32_t>(fileSize);
}
