// Opening an image: the header parse and the index of its certificate table; reading entries and
// the trailer block.
#include <cstring>
#include <new>

#include "sigcheck/image_read.h"
#include "sigcheck/kv_image_hlp.h"
#include "sigcheck/pe_layout_parse.h"

namespace {

// Works in 64 bits so that rounding up a length near the 32-bit limit cannot wrap. A length of 0
// stays 0.
std::uint64_t RoundUpToAlignment(std::uint64_t length) {
  return (length + CERTIFICATE_ALIGNMENT - 1) / CERTIFICATE_ALIGNMENT * CERTIFICATE_ALIGNMENT;
}

bool ReadCertificateHeader(IImageFile& file, std::uint64_t offset, WinCertificateHeader& header) {
  std::uint8_t bytes[8];
  if (!ReadImageExact(file, bytes, sizeof(bytes), offset)) return false;
  header.dwLength = LoadU32(bytes);
  header.wRevision = LoadU16(bytes + 4);
  header.wCertificateType = LoadU16(bytes + 6);
  return true;
}

// Steps from header to header, recording each entry's offset relative to the table, until the
// rounded lengths add up exactly to the directory's size. With rounded lengths 152 and 152, a
// table of 304 bytes is accepted, but one of 300 fails because the sum jumps from 152 to 304.
bool IndexCertificateTable(ImageSignatureFile& image) {
  PeLayout& layout = image.layout;
  std::uint64_t sum = 0;
  while (sum != layout.certTableSize) {
    if (sum > layout.certTableSize) {
      IMAGE_APP_ERROR(1, u"Certificate Table大小与PE目录不符合");
      return false;
    }
    // Besides protecting the index array, this limit ends the loop for entries of length 0, which
    // do not advance the sum.
    if (image.signatureCount >= MAX_SIGNATURE_ENTRIES) {
      IMAGE_APP_ERROR(16, u"签名数量超过系统支持的最大值: %lu", image.signatureCount);
      return false;
    }
    WinCertificateHeader header{};
    if (!ReadCertificateHeader(*image.file, layout.certTableOffset + sum, header)) return false;
    if (image.nextIndexNumber > MAX_SIGNATURE_INDEX_NUMBER) {
      IMAGE_APP_ERROR(16, u"签名下标分配数量已经超过最大值: %d", MAX_SIGNATURE_INDEX_NUMBER);
      return false;
    }
    SignatureIndexEntry& entry = image.index[image.signatureCount++];
    // The cast loses nothing: at this point sum is below the 32-bit table size.
    entry.offset = static_cast<std::uint32_t>(sum);
    entry.dwLength = header.dwLength;
    entry.wCertificateType = header.wCertificateType;
    entry.indexNumber = static_cast<std::uint16_t>(image.nextIndexNumber++);
    sum += RoundUpToAlignment(header.dwLength);
  }
  return true;
}

// Searches by assigned number, not by array position. The result points into the image's own index
// and is null for an unknown number.
const SignatureIndexEntry* FindEntry(const ImageSignatureFile& image, std::uint32_t number) {
  for (std::uint32_t i = 0; i < image.signatureCount; ++i) {
    if (image.index[i].indexNumber == number) return &image.index[i];
  }
  return nullptr;
}

}  // namespace

// Returns null on failure, but an image without a certificate table is a valid result with no
// entries. The image keeps a pointer to the file and reads through it later, so the file must
// outlive the image.
ImageSignatureFilePtr OpenImageSignatures(IImageFile& file) {
  ImageSignatureFilePtr image(new (std::nothrow) ImageSignatureFile);
  if (!image) {
    ReportImageOutOfMemory(__LINE__);
    return nullptr;
  }
  // Also starts the signature count and the index numbering at 0.
  std::memset(image.get(), 0, sizeof(ImageSignatureFile));
  image->file = &file;
  if (!ParsePeLayout(file, image->layout)) return nullptr;
  // If either field is zero there is no table, and both are cleared together. A leftover size
  // would shift the position that ReadTrailerBlock computes from the end of the file.
  if (image->layout.certTableOffset == 0 || image->layout.certTableSize == 0) {
    image->layout.certTableOffset = 0;
    image->layout.certTableSize = 0;
    return image;
  }
  if (!IndexCertificateTable(*image)) return nullptr;
  return image;
}

// The count is output only and is not read as a capacity, so numbers needs room for signatureCount
// values, at most MAX_SIGNATURE_ENTRIES.
bool ListSignatureIndices(ImageSignatureFile& image, std::uint32_t& count, std::uint16_t* numbers) {
  if (image.signatureCount > MAX_SIGNATURE_ENTRIES) {
    IMAGE_APP_ERROR(14, u"索引数组长度不足: %lu", MAX_SIGNATURE_ENTRIES);
    return false;
  }
  for (std::uint32_t i = 0; i < image.signatureCount; ++i) numbers[i] = image.index[i].indexNumber;
  count = image.signatureCount;
  return true;
}

// Reads the header from the file again instead of using the index, which does not keep the
// revision.
bool ReadSignatureHeader(ImageSignatureFile& image, std::uint32_t number,
                         WinCertificateHeader& header) {
  const SignatureIndexEntry* entry = FindEntry(image, number);
  if (entry == nullptr) {
    IMAGE_APP_ERROR(2, u"没有找到指定要删除的签名");
    return false;
  }
  return ReadCertificateHeader(*image.file,
                               static_cast<std::uint64_t>(image.layout.certTableOffset) + entry->offset,
                               header);
}

// On entry size is the buffer's capacity. On return it is the needed dwLength if the buffer is too
// small, 0 if a read failed, and dwLength plus the alignment gap on success. An unknown number
// leaves it unchanged. The gap bytes go to the image's alignBytes, not to the buffer.
bool ReadSignature(ImageSignatureFile& image, std::uint32_t number, std::uint8_t* buffer,
                   std::uint32_t& size) {
  const SignatureIndexEntry* entry = FindEntry(image, number);
  if (entry == nullptr) {
    IMAGE_APP_ERROR(2, u"没有找到指定的签名信息");
    return false;
  }
  const std::uint32_t capacity = size;
  const std::uint64_t offset = static_cast<std::uint64_t>(image.layout.certTableOffset) + entry->offset;
  WinCertificateHeader header{};
  if (!ReadCertificateHeader(*image.file, offset, header)) {
    size = 0;
    return false;
  }
  if (buffer == nullptr || capacity < header.dwLength || capacity < sizeof(std::uint64_t)) {
    IMAGE_APP_ERROR(5, u"缓冲区不足");
    size = header.dwLength;
    return false;
  }
  if (!ReadImageExact(*image.file, buffer, header.dwLength, offset)) {
    size = 0;
    return false;
  }
  const std::uint64_t end = offset + header.dwLength;
  // Measures from the entry's end in the file to the next aligned offset. The outer remainder
  // turns a full alignment step into 0 when the end is already aligned, so the gap stays below
  // CERTIFICATE_ALIGNMENT.
  const auto gap = static_cast<std::uint32_t>((CERTIFICATE_ALIGNMENT - end % CERTIFICATE_ALIGNMENT) %
                                              CERTIFICATE_ALIGNMENT);
  // Cleared before the read so that a failure does not leave a count from an earlier entry beside
  // partly replaced bytes.
  image.alignCount = 0;
  if (gap > 0 && !ReadImageExact(*image.file, image.alignBytes, gap, end)) {
    size = 0;
    return false;
  }
  image.alignCount = gap;
  size = header.dwLength + gap;
  return true;
}

// Judges the gap bytes kept by ReadSignature, so call it after that has succeeded for the entry in
// question. An entry without a gap passes.
bool SignaturePaddingIsZero(const ImageSignatureFile& image) {
  for (std::uint32_t i = 0; i < image.alignCount && i < CERTIFICATE_ALIGNMENT; ++i) {
    if (image.alignBytes[i] != 0) return false;
  }
  return true;
}

// True with found false means the file has no room for the block; false means that a size query or
// read failed. Finding the block says nothing about its contents, and offset is set only when
// found is true.
bool ReadTrailerBlock(ImageSignatureFile& image, std::uint8_t* block, std::uint64_t& offset,
                      bool& found) {
  found = false;
  std::uint64_t fileSize = 0;
  if (!GetImageFileSize(*image.file, fileSize)) return false;
  // Counts back from the end of the file, taking the certificate table as the last part and the
  // block as directly before it. Signed arithmetic lets a file that is too small show up as a
  // negative position.
  const std::int64_t position = static_cast<std::int64_t>(fileSize) -
                                static_cast<std::int64_t>(image.layout.certTableSize) -
                                static_cast<std::int64_t>(TRAILER_BLOCK_SIZE);
  // A position before headersEnd would take header bytes for the block.
  if (position < 0 || position < static_cast<std::int64_t>(image.layout.headersEnd)) return true;
  if (!ReadImageExact(*image.file, block, TRAILER_BLOCK_SIZE, static_cast<std::uint64_t>(position))) {
    return false;
  }
  offset = static_cast<std::uint64_t>(position);
  found = true;
  return true;
}
