// Fixtures of the signature tests: small PE images made with the writer and signed with the
// build's keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pe/pe_image_writer.h"
#include "pe/platform_signer.h"
#include "sigcheck/kv_check_certificate.h"

const CRsaPrivateKey& TableKey();
const CRsaPrivateKey& ResourceKey();
const CRsaPrivateKey& TrailerKey();

struct ImageOptions {
  bool pe32Plus = false;
  bool resource737 = false;
  std::uint32_t resourceSize = 128;
  std::size_t codeSize = 3000;
};
Bytes MakeImage(const ImageOptions& options = {});

enum class SignFormat { TRAILER, TABLE2, TABLE3, TABLE1, RESOURCE };
// An image signed in the format (table formats carry attributes 4 to 9 with expiry ticks).
Bytes MakeSignedImage(SignFormat format, bool pe32Plus = false, std::uint64_t expiry = 0);

struct CheckOutcome {
  bool returned = false;
  std::uint32_t result = 0xFFFFFFFF;
  SignatureInfo info;
  std::uint8_t buffer[SIGNATURE_BUFFER_SIZE];
};
std::unique_ptr<CheckOutcome> Check(const Bytes& image, std::uint32_t bufferSize = SIGNATURE_BUFFER_SIZE);

// The calling thread's last report as "<category> <code> <message>".
std::string LastReport();
std::string Utf8(std::u16string_view text);

// A temporary file holding bytes, removed with the object.
class CTempImage {
 public:
  explicit CTempImage(const Bytes& bytes);
  ~CTempImage();
  const std::u16string& Path() const { return path; }

 private:
  std::u16string path;
};

// FILETIME ticks of a calendar year's start, UTC.
std::uint64_t FileTimeOfYear(int year);
