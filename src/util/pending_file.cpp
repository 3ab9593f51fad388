/*
 * Writes a file under a random temporary name and swaps it into place once complete. The calls run
 * in order: Create, Write as often as needed, Finish, Commit. A non-empty temporaryName means a
 * temporary file still needs renaming or removing, and a non-null stream means it is still open.
 */
#include "util/pending_file.h"

#include <cstdint>
#include <random>
#include <utility>

#include "platform/last_error.h"

namespace {

constexpr int CREATE_ATTEMPTS = 4;

std::u16string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t value = generator();
  std::u16string text;
  // Takes four bits per digit, lowest first, so 16 digits use up the 64-bit value.
  for (int i = 0; i < 16; ++i) {
    text += u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace

CPendingFile::~CPendingFile() { Discard(); }

bool CPendingFile::Create(platform::CConfinedFolder targetFolder, const std::u16string& folderPath,
                          const std::u16string& targetName) {
  Discard();
  folder = std::move(targetFolder);
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    // A short name of its own, so that a long target name still leaves room for it.
    std::u16string candidate = u".~nz" + RandomSuffix() + u".tmp";
    std::FILE* created = folder.CreateNewFile(candidate);
    if (created != nullptr) {
      stream.reset(created);
      name = targetName;
      temporaryName = std::move(candidate);
      temporaryPath = folderPath + temporaryName;
      return true;
    }
    // Only a name clash is worth another try.
    if (platform::GetLastError() != ERROR_ALREADY_EXISTS) break;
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
  // release gives up ownership before the close, so the destructor cannot close the stream twice.
  // The close runs even when the flush failed.
  const bool closed = std::fclose(stream.release()) == 0;
  return flushed && closed;
}

bool CPendingFile::Commit() {
  if (stream || temporaryName.empty()) return false;
  // After a failed rename temporaryName stays set, so Discard still removes the file.
  if (!folder.RenameReplace(temporaryName, name)) return false;
  temporaryName.clear();
  temporaryPath.clear();
  return true;
}

void CPendingFile::Discard() {
  // Closed before the removal, because Windows normally refuses to delete an open file.
  stream.reset();
  if (!temporaryName.empty()) {
    folder.RemoveFile(temporaryName);
    temporaryName.clear();
    temporaryPath.clear();
  }
}
