#include "util/pending_file.h"

#include <cstdint>
#include <random>

#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace {

constexpr int CREATE_ATTEMPTS = 4;

std::u16string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t value = generator();
  std::u16string text;
  for (int i = 0; i < 16; ++i) {
    text += u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace

CPendingFile::~CPendingFile() { Discard(); }

bool CPendingFile::Create(const std::u16string& targetPath) {
  Discard();
  const std::size_t last = targetPath.find_last_of(u"\\/");
  const std::u16string folder =
      last == std::u16string::npos ? std::u16string() : targetPath.substr(0, last + 1);
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    // A short name of its own, so that a long target name still leaves room for it.
    std::u16string candidate = folder + u".~nz" + RandomSuffix() + u".tmp";
    std::FILE* created = platform::OpenFileStream(candidate, "wbx");
    if (created != nullptr) {
      stream.reset(created);
      target = targetPath;
      temporary = std::move(candidate);
      return true;
    }
    // Only a name clash is worth another try.
    if (!platform::PathFileExists(folder.empty() ? u"." : folder)) break;
  }
  return false;
}

bool CPendingFile::Write(const void* data, std::size_t size) {
  if (!stream) return false;
  return std::fwrite(data, 1, size, stream.get()) == size;
}

bool CPendingFile::Finish() {
  if (!stream) return false;
  const bool flushed = std::fflush(stream.get()) == 0 && std::ferror(stream.get()) == 0;
  const bool closed = std::fclose(stream.release()) == 0;
  return flushed && closed;
}

bool CPendingFile::Commit() {
  if (stream || temporary.empty()) return false;
  if (!platform::MoveFileReplace(temporary, target)) return false;
  temporary.clear();
  return true;
}

void CPendingFile::Discard() {
  stream.reset();
  if (!temporary.empty()) {
    platform::DeleteFile(temporary);
    temporary.clear();
  }
}
