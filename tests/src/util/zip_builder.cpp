/*
 * Builds zip archives through minizip, taking each entry through open, write and close before the
 * next one starts. An ordinary entry is compressed and checksummed by minizip, while a raw one has
 * its bytes copied unchanged and its size and check value supplied at closing. A test can thus
 * pair DeflateRaw output with the Crc32 of the original text, or state values that do not match
 * the data.
 */
#include "zip_builder.h"

#include <stdexcept>

#include <zip.h>
#include <zlib.h>

#include "util/zip_platform_io.h"

namespace util_test {

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string DeflateRaw(const std::string& data) {
  z_stream stream{};
  // Negative window bits leave out the zlib header and trailer, which is the form a zip entry
  // holds.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives room for the whole stream, so one Z_FINISH call must end in Z_STREAM_END.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Runs before the result is checked, so the throw does not leak zlib's state.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
  // Through the product's file functions: zipOpen64 takes a char path, and on Windows a
  // path's native string is wide.
  zlib_filefunc64_def functions{};
  FillPlatformFileFunctions(&functions);
  const std::u16string widePath = path.u16string();
  zipFile zip = zipOpen2_64(&widePath, APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr) throw std::runtime_error("zipOpen64 " + path.string());
  for (const ZipEntrySpec& entry : entries) {
    zip_fileinfo info{};
    info.dosDate = entry.dosDateTime;
    info.external_fa = entry.externalAttributes;
    const int method = entry.deflate ? Z_DEFLATED : 0;
    // The password cipher's header is written ahead of the data and needs the CRC, hence its
    // computation up front for encrypted entries.
    const char* password = entry.password.empty() ? nullptr : entry.password.c_str();
    int err = zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, method, Z_DEFAULT_COMPRESSION, entry.raw ? 1 : 0,
                                      -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, password,
                                      password ? Crc32(entry.data) : 0, 0);
    if (err == ZIP_OK && !entry.data.empty()) {
      err = zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
    }
    if (err == ZIP_OK) {
      err = entry.raw ? zipCloseFileInZipRaw64(zip, entry.rawUncompressedSize, entry.rawCrc)
                      : zipCloseFileInZip(zip);
    }
    if (err != ZIP_OK) {
      // Closes the archive before throwing, since nothing else owns the handle.
      zipClose(zip, nullptr);
      throw std::runtime_error("cannot add " + entry.name);
    }
  }
  if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("zipClose");
}

}  // namespace util_test
