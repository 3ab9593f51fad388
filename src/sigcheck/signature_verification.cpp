/*
 * Checks three kinds of image signature in the same way: digest the image, decrypt the signature
 * with the public key, and compare the two. The trailer signature uses SHA-256 with a 4096-bit
 * key, while the resource and table signatures use MD5 with 1024-bit keys. The first two fold
 * processing failures into SIGNATURE_INVALID; the table check reports them separately through its
 * return value.
 */
#include "sigcheck/signature_verification.h"

#include <chrono>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "platform/file_times.h"

namespace {

// Ties the OpenSSL context to its scope, so the early returns in the verifiers free it.
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Gives null if either allocation or initialisation fails, so callers have one condition to test.
DigestContext NewDigest(const EVP_MD* type) {
  DigestContext context(EVP_MD_CTX_new());
  if (context && EVP_DigestInit_ex(context.get(), type, nullptr) != 1) context.reset();
  return context;
}

// The buffer must hold the full digest of the context's type, because the length is compared only
// after the bytes are written.
bool FinishDigest(EVP_MD_CTX* context, std::uint8_t* digest, unsigned expected) {
  unsigned length = 0;
  return EVP_DigestFinal_ex(context, digest, &length) == 1 && length == expected;
}

std::uint64_t NowAsFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down keeps the nanosecond part non-negative even before 1970: -0.25 s becomes -1 s
  // and 750000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return platform::UnixTimeToFileTimeTicks(seconds.count(),
                                           static_cast<std::uint32_t>(nanoseconds.count()));
}

}  // namespace

std::uint32_t VerifyTrailerSignature(ImageSignatureFile& image, const std::uint8_t* block,
                                     const RsaPublicKey4096& key) {
  DigestContext sha256 = NewDigest(EVP_sha256());
  std::uint8_t digest[32];
  if (!sha256 || !DigestImageForTrailerSignature(image, sha256.get()) ||
      !FinishDigest(sha256.get(), digest, sizeof(digest))) {
    return SIGNATURE_INVALID;
  }
  // Holds the digest header followed by the 32-byte digest, which leaves 15 bytes for the header.
  // The length must match exactly, so shorter decrypted data is refused before the comparison
  // reads it.
  std::uint8_t decrypted[47];
  std::uint32_t length = sizeof(decrypted);
  if (RsaPublicDecrypt(decrypted, length, block + TRAILER_SIGNATURE_OFFSET, TRAILER_SIGNATURE_SIZE,
                       key) != RSA_STATUS_OK ||
      length != sizeof(decrypted)) {
    return SIGNATURE_INVALID;
  }
  if (std::memcmp(decrypted, TRAILER_DIGEST_HEADER, sizeof(TRAILER_DIGEST_HEADER)) != 0 ||
      std::memcmp(decrypted + sizeof(TRAILER_DIGEST_HEADER), digest, sizeof(digest)) != 0) {
    return SIGNATURE_INVALID;
  }
  return SIGNATURE_VALID;
}

std::uint32_t VerifyResourceSignature(ImageSignatureFile& image, const RsaPublicKey1024& key) {
  // Only a missing signature gives SIGNATURE_NONE; once one was found, each failure below counts
  // as invalid.
  if (image.layout.resourceDirOffset == 0) return SIGNATURE_NONE;
  DigestContext md5 = NewDigest(EVP_md5());
  std::uint8_t digest[16];
  if (!md5 || !DigestImageForResourceSignature(image, md5.get()) ||
      !FinishDigest(md5.get(), digest, sizeof(digest))) {
    return SIGNATURE_INVALID;
  }
  std::uint8_t decrypted[16];
  std::uint32_t length = sizeof(decrypted);
  if (RsaPublicDecrypt(decrypted, length, image.layout.resourceSignature, RESOURCE_SIGNATURE_SIZE,
                       key) != RSA_STATUS_OK ||
      length != sizeof(decrypted) || std::memcmp(decrypted, digest, sizeof(digest)) != 0) {
    return SIGNATURE_INVALID;
  }
  return SIGNATURE_VALID;
}

// False means the digest could not be computed; true means the check reached a verdict, which is
// in result. The attributes must be the raw bytes that ParseSignatureEntry located, since they are
// part of what was signed.
bool VerifyTableSignature(ImageSignatureFile& image, const std::uint8_t* signature,
                          std::uint32_t signatureLength, const std::uint8_t* attributes,
                          std::uint32_t attributesLength, std::uint64_t expiry,
                          const RsaPublicKey1024& key, std::uint32_t& result) {
  result = SIGNATURE_INVALID;
  DigestContext md5 = NewDigest(EVP_md5());
  if (!md5) return false;
  std::uint32_t storedChecksum = 0;
  std::uint32_t computedChecksum = 0;
  if (!DigestImageForTableSignature(image, md5.get(), storedChecksum, &computedChecksum)) return false;
  std::uint8_t digest[16];
  // Attributes are added after the image bytes, and this order must match the signing side. An
  // expiry taken from these attributes is thereby covered by the signature.
  if (EVP_DigestUpdate(md5.get(), attributes, attributesLength) != 1 ||
      !FinishDigest(md5.get(), digest, sizeof(digest))) {
    return false;
  }
  // A stored checksum that differs from the computed one settles the verdict as invalid without
  // any RSA work.
  if (storedChecksum != computedChecksum) return true;
  std::uint8_t decrypted[16];
  std::uint32_t length = sizeof(decrypted);
  if (RsaPublicDecrypt(decrypted, length, signature, signatureLength, key) != RSA_STATUS_OK ||
      length != sizeof(decrypted) || std::memcmp(decrypted, digest, sizeof(digest)) != 0) {
    return true;
  }
  // Reached only when the digest matches, so SIGNATURE_EXPIRED implies an otherwise good
  // signature. An expiry of 0 sets no limit, and the exact expiry instant still counts as valid.
  result = (expiry != 0 && NowAsFileTime() > expiry) ? SIGNATURE_EXPIRED : SIGNATURE_VALID;
  return true;
}
