#include "thunder_module/file_md5_hex.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include <openssl/evp.h>

#include "platform/file_stream.h"

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr std::int64_t MAX_SIZE = 0xFFFFFFFFll;  // the size is taken as 32 bits

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'F' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

bool FileMd5Hex(const std::u16string& path, std::u16string& out) {
  std::unique_ptr<std::FILE, CloseFile> file(platform::OpenFileStream(path, "rb"));
  if (!file) return false;
  if (!platform::SeekFileStream(file.get(), 0, SEEK_END)) return false;
  const std::int64_t size = platform::TellFileStream(file.get());
  if (size < 0 || size >= MAX_SIZE || !platform::SeekFileStream(file.get(), 0, SEEK_SET)) return false;

  // The whole file in one read, hashed in one pass.
  const auto length = static_cast<std::size_t>(size);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length + 1]);
  if (!buffer) return false;
  const std::size_t got = std::fread(buffer.get(), 1, length, file.get());
  if (std::ferror(file.get())) return false;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(buffer.get(), got, digest, &digestLength, EVP_md5(), nullptr) != 1) return false;
  static constexpr char16_t HEX[] = u"0123456789abcdef";
  out.clear();
  for (unsigned int i = 0; i < digestLength; ++i) {
    out.push_back(HEX[digest[i] >> 4]);
    out.push_back(HEX[digest[i] & 0x0F]);
  }
  return true;
}

bool DigestTextEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}
