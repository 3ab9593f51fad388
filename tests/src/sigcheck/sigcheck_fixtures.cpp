#include "sigcheck_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include "platform/code_page.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "sigcheck/kv_err_obj.h"
#include "sigcheck/memory_image_file.h"

namespace {

const CRsaPrivateKey& LoadKey(const char* path) {
  std::string error;
  static std::vector<std::unique_ptr<CRsaPrivateKey>> keys;
  auto key = CRsaPrivateKey::Load(path, error);
  if (!key) throw std::runtime_error(error);
  keys.push_back(std::move(key));
  return *keys.back();
}

}  // namespace

const CRsaPrivateKey& TableKey() {
  static const CRsaPrivateKey& key = LoadKey(NUVO_TABLE_KEY_PEM);
  return key;
}
const CRsaPrivateKey& ResourceKey() {
  static const CRsaPrivateKey& key = LoadKey(NUVO_RESOURCE_KEY_PEM);
  return key;
}
const CRsaPrivateKey& TrailerKey() {
  static const CRsaPrivateKey& key = LoadKey(NUVO_TRAILER_KEY_PEM);
  return key;
}

Bytes MakeImage(const ImageOptions& options) {
  PeImageSpec spec;
  spec.pe32Plus = options.pe32Plus;
  Bytes code(options.codeSize);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 31 + 7);
  spec.sections.push_back({".text", code, 0, PE_SECTION_CODE});
  spec.sections.push_back({".data", Bytes(700, 0x5A), 0, PE_SECTION_DATA});
  VersionInfoSpec version;
  version.strings = {{u"FileVersion", u"1.0.0.0"}, {u"CompanyName", u"Nuvo"}};
  spec.resources.push_back({PE_RT_VERSION, 1, 0x0409, BuildVersionInfo(version)});
  if (options.resource737) {
    spec.resources.push_back({PE_RT_RCDATA, 737, 0x0409, Bytes(options.resourceSize, 0)});
  }
  return WritePeImage(spec);
}

Bytes MakeSignedImage(SignFormat format, bool pe32Plus, std::uint64_t expiry) {
  ImageOptions options;
  options.pe32Plus = pe32Plus;
  options.resource737 = format == SignFormat::RESOURCE;
  Bytes image = MakeImage(options);
  std::string error;
  bool signedOk = false;
  switch (format) {
    case SignFormat::TRAILER:
      signedOk = SignTrailer(image, TrailerKey(), {}, error);
      break;
    case SignFormat::RESOURCE:
      signedOk = SignResource(image, ResourceKey(), error);
      break;
    default: {
      TableSignatureOptions table;
      table.format = format == SignFormat::TABLE1 ? 1 : format == SignFormat::TABLE2 ? 2 : 3;
      table.attributes = {TextAttribute(4, u"Nuvo Platform"), TextAttribute(5, u"NuvoGame"),
                          TextAttribute(6, u"模块"), TextAttribute(7, u"v7"),
                          Value8Attribute(0x1122334455667788ull), ExpiryAttribute(expiry)};
      signedOk = SignTable(image, TableKey(), table, error);
    }
  }
  if (!signedOk) throw std::runtime_error(error);
  return image;
}

std::unique_ptr<CheckOutcome> Check(const Bytes& image, std::uint32_t bufferSize) {
  auto outcome = std::make_unique<CheckOutcome>();
  outcome->info.buffer = outcome->buffer;
  outcome->info.bufferSize = bufferSize;
  CMemoryImageFile file(image.data(), image.size());
  outcome->returned = CheckFileSignature(file, &outcome->result, &outcome->info);
  return outcome;
}

std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

std::string LastReport() {
  const ErrorRecord* record = GetThreadErrorRecord();
  if (record == nullptr) return "no record";
  static const char* NAMES[] = {"NON", "SYS", "CRT", "APP", "EXP", "MEM"};
  return std::string(NAMES[record->category % 6]) + " " + std::to_string(record->code) + " " +
         Utf8(record->message);
}

CTempImage::CTempImage(const Bytes& bytes) {
  path = platform::CreateUniqueTempFile(platform::GetTempFolder(), u"sigcheck");
  std::FILE* file = platform::OpenFileStream(path, "wb");
  if (file == nullptr) throw std::runtime_error("cannot write a temporary file");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

CTempImage::~CTempImage() { platform::DeleteFile(path); }

std::uint64_t FileTimeOfYear(int year) {
  // Days from 1601-01-01 to January 1st of year.
  std::int64_t days = 0;
  for (int y = 1601; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  return static_cast<std::uint64_t>(days) * 86400ull * 10000000ull;
}
