/*
 * Determines which signature an image file carries and whether it holds. CheckImage tries a
 * trailer block first, then the first certificate entry of the platform type, and the resource
 * signature only when there is no such entry. CheckFileSignature supplies a temporary buffer when
 * the caller passes no record; its return value tells whether the check could be carried out, and
 * the verdict goes through result. CheckFileSignatureByPath opens the file and folds both into one
 * yes or no.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/file_stream.h"
#include "platform/last_error.h"
#include "sigcheck/builtin_keys.h"
#include "sigcheck/check_report.h"
#include "sigcheck/image_read.h"
#include "sigcheck/kv_check_certificate.h"
#include "sigcheck/kv_image_hlp.h"
#include "sigcheck/signature_verification.h"
#include "sigcheck/stream_image_file.h"

namespace {

// key is non-null exactly when isTrailer is true: both magic numbers matched and the key id is in
// the built-in table.
struct TrailerProbe {
  bool isTrailer = false;
  const TrailerKeyEntry* key = nullptr;
  std::uint8_t block[TRAILER_BLOCK_SIZE];
};

// False on a read failure or an offset the layout cannot hold.
bool ProbeTrailer(ImageSignatureFile& image, TrailerProbe& probe) {
  std::uint64_t offset = 0;
  bool found = false;
  if (!ReadTrailerBlock(image, probe.block, offset, found)) return false;
  if (!found) return true;
  // The layout holds 32-bit offsets, so a block ending beyond 0xFFFFFFFF is refused before the
  // casts below could drop its upper bits.
  if (offset + TRAILER_BLOCK_SIZE > 0xFFFFFFFFu) {
    CHECK_APP_ERROR(1, u"不支持的PE文件格式");
    return false;
  }
  image.layout.trailerSignatureOffset = static_cast<std::uint32_t>(offset + TRAILER_SIGNATURE_OFFSET);
  image.layout.trailerSignatureLength = TRAILER_SIGNATURE_SIZE;
  image.layout.trailerEnd = static_cast<std::uint32_t>(offset + TRAILER_BLOCK_SIZE);
  // Wrong magic numbers or an unknown key id are not failures: the probe reports no trailer and
  // the caller goes on to the other signatures. The layout keeps the range set above in either
  // case.
  if (LoadU32(probe.block) != TRAILER_MAGIC_START ||
      LoadU32(probe.block + TRAILER_BLOCK_SIZE - 4) != TRAILER_MAGIC_END) {
    return true;
  }
  probe.key = FindTrailerKey(LoadU16(probe.block + TRAILER_KEY_ID_OFFSET));
  probe.isTrailer = probe.key != nullptr;
  return true;
}

// Index numbers of the 0xF000 entries, in table order.
bool ListPlatformEntries(ImageSignatureFile& image, std::vector<std::uint16_t>& platformEntries) {
  std::uint16_t numbers[MAX_SIGNATURE_ENTRIES];
  std::uint32_t count = 0;
  if (!ListSignatureIndices(image, count, numbers)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    WinCertificateHeader header{};
    if (!ReadSignatureHeader(image, numbers[i], header)) return false;
    if (header.wCertificateType != CERTIFICATE_TYPE_PLATFORM) continue;
    // An allocation failure becomes a reported false return, like the other failures here, instead
    // of an exception.
    try {
      platformEntries.push_back(numbers[i]);
    } catch (const std::bad_alloc&) {
      ReportImageOutOfMemory(__LINE__);
      return false;
    }
  }
  return true;
}

// Leaves buffer, bufferSize, size and status alone; those describe the caller's record, not the
// parsed entry.
void CopyParsedFields(const SignatureInfo& parsed, SignatureInfo& info) {
  info.kind = parsed.kind;
  info.text4 = parsed.text4;
  info.text5 = parsed.text5;
  info.text6 = parsed.text6;
  info.text7 = parsed.text7;
  std::copy(std::begin(parsed.value8), std::end(parsed.value8), std::begin(info.value8));
  info.expiry = parsed.expiry;
}

// The check once the buffer is settled; info is the caller's record or a local one.
bool CheckImage(IImageFile& file, std::uint32_t* result, SignatureInfo& info) {
  ImageSignatureFilePtr image = OpenImageSignatures(file);
  if (!image) return false;
  TrailerProbe probe;
  if (!ProbeTrailer(*image, probe)) return false;
  // A trailer settles the check by itself, and the entries and resource are not looked at. With a
  // null result nothing is verified, but the kind is still reported.
  if (probe.isTrailer) {
    if (result != nullptr) *result = VerifyTrailerSignature(*image, probe.block, probe.key->key);
    info.kind = SIGNATURE_KIND_TRAILER;
    info.status = SIGNATURE_STATUS_READ;
    return true;
  }
  std::vector<std::uint16_t> platformEntries;
  if (!ListPlatformEntries(*image, platformEntries)) return false;
  if (platformEntries.empty()) {
    // With a null result no verification runs, and this provisional answer only records whether a
    // resource directory exists, which decides if the resource kind is reported. Otherwise the
    // verifier's answer replaces it.
    std::uint32_t answer = image->layout.resourceDirOffset != 0 ? SIGNATURE_INVALID : SIGNATURE_NONE;
    if (result != nullptr) answer = VerifyResourceSignature(*image, BuiltinResourceKey());
    if (result != nullptr) *result = answer;
    if (answer != SIGNATURE_NONE) {
      info.kind = SIGNATURE_KIND_RESOURCE;
      info.status = SIGNATURE_STATUS_READ;
    }
    return true;
  }
  // size goes in as the capacity, and on failure a larger value means the entry did not fit. With
  // a 100-byte buffer and size raised to 300, the caller finds 300 in info.size and can retry with
  // that much.
  std::uint32_t size = info.bufferSize;
  if (!ReadSignature(*image, platformEntries.front(), info.buffer, size)) {
    if (size > info.bufferSize) {
      info.status = SIGNATURE_STATUS_BUFFER_TOO_SMALL;
      info.size = size;
    }
    return false;
  }
  std::uint32_t answer = SIGNATURE_INVALID;
  SignatureInfo parsed;
  const std::uint8_t* signature = nullptr;
  const std::uint8_t* attributes = nullptr;
  std::uint32_t signatureLength = 0;
  std::uint32_t attributesLength = 0;
  const bool wellFormed = ParseSignatureEntry(info.buffer, size, parsed, signature, signatureLength,
                                              attributes, attributesLength);
  if (wellFormed) {
    info.status = SIGNATURE_STATUS_READ;
    info.size = size;
  }
  // Without a result this is a parse only. It returns true even for a malformed entry, and status
  // tells the difference, since it becomes SIGNATURE_STATUS_READ only when the entry is well
  // formed.
  if (result == nullptr) {
    CopyParsedFields(parsed, info);
    return true;
  }
  // A malformed entry keeps the initial SIGNATURE_INVALID. Nonzero padding gives the same answer
  // before any key is used, and a format 1 entry is answered as SIGNATURE_NONE without
  // verification. A false return from the verifier ends the check with *result unwritten.
  if (wellFormed) {
    if (!SignaturePaddingIsZero(*image)) {
      answer = SIGNATURE_INVALID;
    } else if (parsed.kind == SIGNATURE_KIND_TABLE_FORMAT1) {
      answer = SIGNATURE_NONE;
    } else if (!VerifyTableSignature(*image, signature, signatureLength, attributes,
                                     attributesLength, parsed.expiry, BuiltinTableKey(), answer)) {
      return false;
    }
  }
  *result = answer;
  CopyParsedFields(parsed, info);
  return true;
}

}  // namespace

bool CheckFileSignature(IImageFile& file, std::uint32_t* result, SignatureInfo* info) {
  // Status and size are reset before anything can fail, so a failed call does not leave values
  // from an earlier use of the record.
  if (info != nullptr) {
    info->status = SIGNATURE_STATUS_NOTHING;
    info->size = 0;
    if (info->buffer == nullptr || info->bufferSize == 0) {
      info->status = SIGNATURE_STATUS_NO_BUFFER;
      return false;
    }
    return CheckImage(file, result, *info);
  }
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[SIGNATURE_BUFFER_SIZE]);
  if (!buffer) {
    platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    CHECK_SYS_ERROR(u"申请内存失败");
    return false;
  }
  SignatureInfo local;
  local.buffer = buffer.get();
  local.bufferSize = SIGNATURE_BUFFER_SIZE;
  return CheckImage(file, result, local);
}

bool CheckFileSignatureByPath(const std::u16string& path, std::int32_t* kind) {
  // Stays -1 on every path that returns false, so a caller never sees the kind of a file that was
  // not accepted.
  if (kind != nullptr) *kind = -1;
  struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::unique_ptr<std::FILE, StreamCloser> stream(platform::OpenFileStream(path, "rb"));
  if (!stream) {
    CHECK_SYS_ERROR(u"CreateFile()失败");
    return false;
  }
  CStreamImageFile file(stream.get());
  std::array<std::uint8_t, SIGNATURE_BUFFER_SIZE> buffer;
  SignatureInfo info;
  info.buffer = buffer.data();
  info.bufferSize = SIGNATURE_BUFFER_SIZE;
  std::uint32_t result = SIGNATURE_NONE;
  if (!CheckFileSignature(file, &result, &info)) return false;
  // An expired signature is accepted along with a valid one; the other answers make the call
  // return false.
  if (result != SIGNATURE_EXPIRED && result != SIGNATURE_VALID) return false;
  if (kind != nullptr) *kind = static_cast<std::int32_t>(info.kind);
  return true;
}
