/*
 * Signs a PE image in memory in one of three ways: an entry in the certificate table, a block
 * before that table, or the contents of a resource. Each signing function works on a copy, digests
 * it with its own set of skipped or zeroed ranges, writes the signature into the place kept for
 * it, fixes the checksum and only then replaces the caller's image. On failure the caller's image
 * is therefore unchanged and error holds the reason. The digest functions share DigestSpans.
 */
#include "pe/platform_signer.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "pe/pe_file_view.h"
#include "pe/pe_image_writer.h"

namespace {

constexpr std::uint32_t TRAILER_MAGIC_START = 0x63576C6F;
constexpr std::uint32_t TRAILER_MAGIC_END = 0x6232383D;
// Goes before the SHA-256 digest in the trailer's payload, which makes 15 + 32 = 47 bytes.
constexpr std::uint8_t DIGEST_INFO_HEADER[15] = {0x30, 0x2D, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x20};

struct Span {
  std::uint64_t offset;
  std::uint64_t length;
  bool zero;  // digest zeros instead; otherwise the bytes are left out
};

// The digest of image[0, end) with spans left out or zeroed (spans sorted, not overlapping).
bool DigestSpans(const Bytes& image, std::uint64_t end, std::vector<Span> spans, const EVP_MD* type,
                 std::uint8_t* digest, std::string& error) {
  // Sorting allows a single forward pass, with at marking the end of the last span, and lets
  // callers list spans in any order. end must not exceed the image size.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1) {
    error = "digest unavailable";
    return false;
  }
  std::uint64_t at = 0;
  const Bytes zeros(4096, 0);
  for (const Span& s : spans) {
    // A span that starts before at overlaps the previous one. Refusing it also keeps s.offset - at
    // from wrapping below.
    if (s.offset < at || s.offset + s.length > end) {
      error = "the image's signed ranges overlap or run past its end";
      return false;
    }
    EVP_DigestUpdate(context.get(), image.data() + at, s.offset - at);
    for (std::uint64_t left = s.zero ? s.length : 0; left > 0;) {
      const std::uint64_t n = std::min<std::uint64_t>(left, zeros.size());
      EVP_DigestUpdate(context.get(), zeros.data(), n);
      left -= n;
    }
    at = s.offset + s.length;
  }
  EVP_DigestUpdate(context.get(), image.data() + at, end - at);
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return true;
}

struct TableEntry {
  std::uint32_t offset;  // file offset
  std::uint32_t dwLength;
  std::uint16_t type;
};

// A missing table is a success with no entries. Otherwise the entries must fill the table exactly,
// each taking its length rounded up to 8: 140 bytes take 144.
bool ReadTable(const Bytes& image, const PeFileView& view, std::vector<TableEntry>& entries,
               std::string& error) {
  if (view.certTableOffset == 0 || view.certTableSize == 0) return true;
  if (static_cast<std::uint64_t>(view.certTableOffset) + view.certTableSize != image.size()) {
    error = "the certificate table does not end the file";
    return false;
  }
  std::uint64_t sum = 0;
  while (sum < view.certTableSize) {
    const std::uint64_t at = view.certTableOffset + sum;
    // Leaves sum short of the table size, so the check after the loop reports the cut-off entry.
    if (at + 8 > image.size()) break;
    const std::uint32_t length = GetU32(image, at);
    if (length < 8) {
      error = "a certificate entry is shorter than its header";
      return false;
    }
    entries.push_back({static_cast<std::uint32_t>(at), length, GetU16(image, at + 6)});
    sum += (static_cast<std::uint64_t>(length) + 7) / 8 * 8;
  }
  if (sum != view.certTableSize) {
    error = "the certificate entries do not fill the table";
    return false;
  }
  return true;
}

bool ParseView(const Bytes& image, PeFileView& view, std::string& error) {
  if (!view.Parse(image, error)) return false;
  if (view.checksumOffset + 4 > image.size() || view.securityEntryOffset + 8 > image.size()) {
    error = "truncated headers";
    return false;
  }
  return true;
}

// Drops the 0xF000 entries, keeping the others in order.
bool RemovePlatformEntries(Bytes& image, std::string& error) {
  PeFileView view;
  std::vector<TableEntry> entries;
  if (!ParseView(image, view, error) || !ReadTable(image, view, entries, error)) return false;
  if (entries.empty()) return true;
  const std::uint32_t securityEntry = view.securityEntryOffset;
  Bytes rebuilt(image.begin(), image.begin() + view.certTableOffset);
  // Clearing the directory entry makes AppendCertificate start a new table; the old values would
  // describe one that the copy no longer holds. If no entry is kept, the image ends up without a
  // table.
  PutU32(rebuilt, securityEntry, 0);
  PutU32(rebuilt, securityEntry + 4, 0);
  for (const TableEntry& e : entries) {
    if (e.type == PLATFORM_CERTIFICATE_TYPE) continue;
    const Bytes entry(image.begin() + e.offset, image.begin() + e.offset + std::min<std::uint64_t>(e.dwLength, image.size() - e.offset));
    if (!AppendCertificate(rebuilt, entry, error)) return false;
  }
  image = std::move(rebuilt);
  return true;
}

// A record is type, length and value, and the length counts its own 4-byte header: text "A" has 4
// value bytes with the terminator, so its length is 8. rawAttributeBytes follow as they are,
// without a header.
Bytes AttributeBytes(const TableSignatureOptions& options) {
  Bytes out;
  for (const SignatureAttribute& a : options.attributes) {
    AppendU16(out, a.type);
    AppendU16(out, static_cast<std::uint16_t>(4 + a.value.size()));
    out.insert(out.end(), a.value.begin(), a.value.end());
  }
  out.insert(out.end(), options.rawAttributeBytes.begin(), options.rawAttributeBytes.end());
  return out;
}

}  // namespace

SignatureAttribute TextAttribute(std::uint16_t type, std::u16string_view text) {
  SignatureAttribute a{type, {}};
  AppendUtf16(a.value, text, true);
  return a;
}

SignatureAttribute Value8Attribute(std::uint64_t value) {
  SignatureAttribute a{8, {}};
  AppendU64(a.value, value);
  return a;
}

SignatureAttribute ExpiryAttribute(std::uint64_t fileTimeTicks) {
  SignatureAttribute a{9, {}};
  AppendU64(a.value, fileTimeTicks);
  return a;
}

// Leaves out what signing itself changes: the checksum, the security directory entry and the
// platform's own entries. Other certificates are digested, so adding or removing one changes the
// result.
bool TableDigest(const Bytes& image, const Bytes& attributes, std::uint8_t digest[16],
                 std::string& error) {
  PeFileView view;
  std::vector<TableEntry> entries;
  if (!ParseView(image, view, error) || !ReadTable(image, view, entries, error)) return false;
  std::vector<Span> spans = {{view.checksumOffset, 4, false}, {view.securityEntryOffset, 8, false}};
  for (const TableEntry& e : entries) {
    if (e.type == PLATFORM_CERTIFICATE_TYPE) spans.push_back({e.offset, (e.dwLength + 7ull) / 8 * 8, false});
  }
  // The attributes follow the file in the same MD5: digest the concatenation.
  Bytes withAttributes = image;
  withAttributes.insert(withAttributes.end(), attributes.begin(), attributes.end());
  return DigestSpans(withAttributes, withAttributes.size(), spans, EVP_md5(), digest, error);
}

// Covers the image from its start to the end of the trailer. A certificate table behind it is
// outside the digest and its directory entry is zeroed, so changes there do not alter the result.
bool TrailerDigest(const Bytes& image, std::uint32_t trailerOffset, std::uint8_t digest[32],
                   std::string& error) {
  PeFileView view;
  if (!ParseView(image, view, error)) return false;
  std::vector<Span> spans;
  if (view.ZeroesDosStubBlock()) spans.push_back({128, 144, true});
  spans.push_back({view.checksumOffset, 4, true});
  spans.push_back({view.securityEntryOffset, 8, true});
  // The 512 signature bytes at 144 are digested as zeros. The rest of the block, the key id and
  // both magics included, is digested as it stands.
  spans.push_back({trailerOffset + 144ull, 512, true});
  return DigestSpans(image, trailerOffset + static_cast<std::uint64_t>(PLATFORM_TRAILER_SIZE), spans,
                     EVP_sha256(), digest, error);
}

// Stops at the resource directory root, so bytes from there on are not covered. Unlike
// TableDigest, it digests the checksum and the security entry as zeros instead of leaving them
// out.
bool ResourceDigest(const Bytes& image, std::uint8_t digest[16], std::string& error) {
  PeFileView view;
  if (!ParseView(image, view, error)) return false;
  const auto resource = view.FindResource(image, 10, PLATFORM_RESOURCE_ID);
  if (!resource || resource->size != 128) {
    error = "the image has no 128-byte RT_RCDATA resource 737";
    return false;
  }
  return DigestSpans(image, resource->rootOffset,
                     {{view.checksumOffset, 4, true}, {view.securityEntryOffset, 8, true}}, EVP_md5(),
                     digest, error);
}

// Looks in one place only: directly before the certificate table, or at the end of a file without
// one. A 10000-byte file with a 144-byte table gives 10000 - 144 - 664 = 9192. Returns -1 when no
// block is there.
std::int64_t FindTrailerBlock(const Bytes& image) {
  PeFileView view;
  std::string error;
  if (!ParseView(image, view, error)) return -1;
  const std::int64_t at = static_cast<std::int64_t>(image.size()) - view.certTableSize - PLATFORM_TRAILER_SIZE;
  // Refuses a position inside the headers, and a negative one when the file is smaller than a
  // trailer.
  if (at < static_cast<std::int64_t>(view.headersEnd)) return -1;
  if (GetU32(image, at) != TRAILER_MAGIC_START || GetU32(image, at + 660) != TRAILER_MAGIC_END) return -1;
  return at;
}

bool SignTable(Bytes& image, const CRsaPrivateKey& key, const TableSignatureOptions& options,
               std::string& error) {
  if (key.ModulusBytes() != 128) {
    error = "the table key must be an RSA-1024 key";
    return false;
  }
  Bytes work = image;
  if (!RemovePlatformEntries(work, error)) return false;
  const Bytes attributes = AttributeBytes(options);
  Bytes content;
  // The content starts with the format, a length of 4 + 128 = 132 and 128 zero bytes kept for the
  // signature; the attributes follow.
  AppendU16(content, options.format);
  AppendU16(content, static_cast<std::uint16_t>(4 + key.ModulusBytes()));
  content.resize(content.size() + key.ModulusBytes(), 0);
  content.insert(content.end(), attributes.begin(), attributes.end());
  const Bytes entry = BuildWinCertificate(0x0100, PLATFORM_CERTIFICATE_TYPE, content);
  if (!AppendCertificate(work, entry, error)) return false;
  PeFileView view;
  if (!ParseView(work, view, error)) return false;
  // The new entry is the last, so it starts at the table's end less its padded size: without
  // attributes 8 + 4 + 128 = 140, padded to 144.
  const std::uint32_t entryOffset = view.certTableOffset + view.certTableSize -
                                    static_cast<std::uint32_t>((entry.size() + 7) / 8 * 8);
  std::uint8_t digest[16];
  // The attributes are passed separately because the entry that holds them is left out of the
  // digest.
  if (!TableDigest(work, attributes, digest, error)) return false;
  const Bytes signature = key.SignPayload(Bytes(digest, digest + 16));
  if (signature.size() != 128) {
    error = "RSA signing failed";
    return false;
  }
  std::copy(signature.begin(), signature.end(), work.begin() + entryOffset + 12);
  // The checksum comes after the signature because it covers it; the digest leaves the checksum
  // out, so the signature still holds.
  FixPeChecksum(work);
  image = std::move(work);
  return true;
}

bool SignTrailer(Bytes& image, const CRsaPrivateKey& key, const TrailerSignatureOptions& options,
                 std::string& error) {
  if (key.ModulusBytes() != 512) {
    error = "the trailer key must be an RSA-4096 key";
    return false;
  }
  Bytes work = image;
  PeFileView view;
  if (!ParseView(work, view, error)) return false;
  // An existing block is reused in place, so signing again does not make the file longer.
  std::int64_t at = FindTrailerBlock(work);
  if (at < 0) {
    std::vector<TableEntry> entries;
    // The entries themselves are not used; the call checks that the table is well formed and ends
    // the file before it is moved.
    if (!ReadTable(work, view, entries, error)) return false;
    const bool hasTable = view.certTableOffset != 0 && view.certTableSize != 0;
    at = hasTable ? view.certTableOffset : static_cast<std::int64_t>(work.size());
    work.insert(work.begin() + at, PLATFORM_TRAILER_SIZE, 0);
    // Inserting the block moved the table by 664 bytes, so its recorded offset moves too; its size
    // is unchanged.
    if (hasTable) PutU32(work, view.securityEntryOffset, view.certTableOffset + PLATFORM_TRAILER_SIZE);
  }
  const auto offset = static_cast<std::uint32_t>(at);
  std::fill(work.begin() + offset, work.begin() + offset + PLATFORM_TRAILER_SIZE, 0);
  PutU32(work, offset, TRAILER_MAGIC_START);
  for (std::uint32_t i = 4; i < 132; ++i) work[offset + i] = static_cast<std::uint8_t>(i);
  PutU16(work, offset + 132, options.keyId);
  PutU32(work, offset + 660, TRAILER_MAGIC_END);
  std::uint8_t digest[32];
  // The fields of the block other than the signature must be in place by now, since the digest
  // covers them.
  if (!TrailerDigest(work, offset, digest, error)) return false;
  Bytes payload(sizeof(DIGEST_INFO_HEADER) + sizeof(digest));
  std::copy_n(DIGEST_INFO_HEADER, sizeof(DIGEST_INFO_HEADER), payload.begin());
  std::copy_n(digest, sizeof(digest), payload.begin() + sizeof(DIGEST_INFO_HEADER));
  payload.resize(std::min(payload.size(), options.payloadLength));
  const Bytes signature = key.SignPayload(payload);
  if (signature.size() != 512) {
    error = "RSA signing failed";
    return false;
  }
  std::copy(signature.begin(), signature.end(), work.begin() + offset + 144);
  FixPeChecksum(work);
  image = std::move(work);
  return true;
}

bool SignResource(Bytes& image, const CRsaPrivateKey& key, std::string& error) {
  if (key.ModulusBytes() != 128) {
    error = "the resource key must be an RSA-1024 key";
    return false;
  }
  Bytes work = image;
  PeFileView view;
  if (!ParseView(work, view, error)) return false;
  const auto resource = view.FindResource(work, 10, PLATFORM_RESOURCE_ID);
  std::uint8_t digest[16];
  if (!ResourceDigest(work, digest, error)) return false;
  const Bytes signature = key.SignPayload(Bytes(digest, digest + 16));
  if (signature.size() != 128) {
    error = "RSA signing failed";
    return false;
  }
  // resource holds a value here, because ResourceDigest has already failed if the lookup finds
  // nothing or a size other than 128. The signature overwrites the data in place, so the file
  // keeps its size.
  std::copy(signature.begin(), signature.end(), work.begin() + resource->dataOffset);
  FixPeChecksum(work);
  image = std::move(work);
  return true;
}
