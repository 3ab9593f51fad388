// Reading a PE image for the platform's signature checks: where the CheckSum field, the security
// directory entry and the certificate table lie, the table's entries, the 128-byte resource
// signature, the 664-byte trailer block, and digests over the file with given ranges left out or
// zeroed, optionally with the PE checksum. Decides nothing about validity.
//
// All offsets are file offsets; the file's fields are little-endian. Every read stays inside the
// file whatever its headers claim. Every failure is reported to the thread's error record and the
// operation returns false (null). An ImageSignatureFile belongs to one thread at a time and moves
// its file's position.
#pragma once

#include <cstdint>
#include <memory>

#include <openssl/types.h>

#include "sigcheck/image_file.h"

constexpr std::uint32_t MAX_SIGNATURE_ENTRIES = 256;
constexpr std::uint32_t MAX_SIGNATURE_INDEX_NUMBER = 65535;
constexpr std::uint32_t MAX_SECTION_HEADERS = 819;
constexpr std::uint32_t MAX_RESOURCE_DIRECTORY_ENTRIES = 4096;
constexpr std::uint32_t FILE_CHUNK_SIZE = 32768;
constexpr std::uint32_t HEADER_WINDOW_SIZE = 16384;
constexpr std::uint32_t CERTIFICATE_ALIGNMENT = 8;
constexpr std::uint32_t DOS_STUB_BLOCK_OFFSET = 128;
constexpr std::uint32_t DOS_STUB_BLOCK_SIZE = 144;
constexpr std::uint32_t DOS_STUB_BLOCK_MAGIC = 0x82C8851F;
constexpr std::uint32_t RESOURCE_SIGNATURE_TYPE = 10;  // RT_RCDATA
constexpr std::uint32_t RESOURCE_SIGNATURE_ID = 737;
constexpr std::uint32_t RESOURCE_SIGNATURE_SIZE = 128;
constexpr std::uint32_t TRAILER_BLOCK_SIZE = 664;
constexpr std::uint32_t TRAILER_SIGNATURE_OFFSET = 144;
constexpr std::uint32_t TRAILER_SIGNATURE_SIZE = 512;
constexpr std::uint16_t CERTIFICATE_TYPE_PLATFORM = 0xF000;

struct PeLayout {
  std::uint32_t checksumOffset;
  std::uint32_t securityEntryOffset;
  std::uint32_t securitySizeOffset;
  std::uint32_t certTableOffset;
  std::uint32_t storedChecksum;
  std::uint32_t certTableSize;
  std::uint32_t resourceDirOffset;  // nonzero only when a resource signature was found
  std::uint8_t resourceSignature[RESOURCE_SIGNATURE_SIZE];
  std::uint8_t isPe32Plus;
  std::uint8_t isNative;
  std::uint8_t hasInitSection;
  std::uint32_t dosStubBlockOffset;
  std::uint32_t trailerSignatureOffset;  // set by the check's trailer probe
  std::uint32_t trailerSignatureLength;
  std::uint32_t trailerEnd;
  std::uint32_t headersEnd;
};

struct SignatureIndexEntry {
  std::uint32_t offset;  // from the start of the certificate table
  std::uint32_t dwLength;
  std::uint16_t wCertificateType;
  std::uint16_t indexNumber;
};

// The 8-byte WIN_CERTIFICATE header.
struct WinCertificateHeader {
  std::uint32_t dwLength;
  std::uint16_t wRevision;
  std::uint16_t wCertificateType;
};

struct ImageSignatureFile {
  IImageFile* file;  // not owned
  PeLayout layout;
  std::uint64_t checksumSum;
  std::uint32_t checksumOddByte;
  std::uint32_t signatureCount;
  std::uint32_t nextIndexNumber;
  SignatureIndexEntry index[MAX_SIGNATURE_ENTRIES];
  std::uint8_t scratch[FILE_CHUNK_SIZE];
  std::uint8_t alignBytes[CERTIFICATE_ALIGNMENT];
  std::uint32_t alignCount;
};

using ImageSignatureFilePtr = std::unique_ptr<ImageSignatureFile>;

// One range of a range list: sorted by offset, not overlapping. Length 0 ends the walk there.
struct HashRange {
  std::uint64_t offset;
  std::uint32_t length;
  std::uint32_t zeroFill;             // 1: the digest gets length zero bytes instead
  std::uint32_t excludeFromChecksum;  // 1: the checksum skips the range too
};

// Receives a stretch of the file; false stops the walk.
using HashUpdate = bool (*)(void* context, const std::uint8_t* bytes, std::uint32_t length);

// Parses the headers and indexes the certificate table; null on failure.
ImageSignatureFilePtr OpenImageSignatures(IImageFile& file);

// Every entry's index number, in table order, into numbers (capacity MAX_SIGNATURE_ENTRIES).
bool ListSignatureIndices(ImageSignatureFile& image, std::uint32_t& count, std::uint16_t* numbers);

bool ReadSignatureHeader(ImageSignatureFile& image, std::uint32_t number,
                         WinCertificateHeader& header);

// Reads the whole entry into buffer. size: in, the capacity; out, dwLength plus the alignment
// bytes after the entry (which go to alignBytes), or the dwLength needed when the buffer is too
// small, or 0 after an I/O failure.
bool ReadSignature(ImageSignatureFile& image, std::uint32_t number, std::uint8_t* buffer,
                   std::uint32_t& size);

bool SignaturePaddingIsZero(const ImageSignatureFile& image);

// The 664 bytes that end where the certificate table begins (the file's last 664 without one).
bool ReadTrailerBlock(ImageSignatureFile& image, std::uint8_t* block, std::uint64_t& offset,
                      bool& found);

// Feed the file as each signature kind lays it out into a digest context the caller made (MD5,
// MD5, SHA-256) and will finish. computedChecksum may be null: then no checksum is computed.
bool DigestImageForTableSignature(ImageSignatureFile& image, EVP_MD_CTX* md5,
                                  std::uint32_t& storedChecksum, std::uint32_t* computedChecksum);
bool DigestImageForResourceSignature(ImageSignatureFile& image, EVP_MD_CTX* md5);
bool DigestImageForTrailerSignature(ImageSignatureFile& image, EVP_MD_CTX* sha256);

bool WalkHashRanges(ImageSignatureFile& image, const HashRange* ranges, std::uint32_t count,
                    HashUpdate digestUpdate, void* digestContext, HashUpdate checksumUpdate,
                    void* checksumContext, std::uint64_t* fileSize);

// The PE checksum of what the walk summed into the image, for a file of fileSize bytes.
std::uint32_t FinishPeChecksum(const ImageSignatureFile& image, std::uint64_t fileSize);
// The checksum callback of the walk; context is the ImageSignatureFile.
bool UpdatePeChecksum(void* image, const std::uint8_t* bytes, std::uint32_t length);
