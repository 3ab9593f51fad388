#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/code_page.h"
#include "util/file_tree.h"
#include "util/path_separators.h"
#include "util/pending_file.h"
#include "util/unzip_to_folder.h"
#include "util/zip_entry_guard.h"
#include "util/zip_messages.h"

namespace {

// An entry name is read into this many bytes, terminator included.
constexpr std::size_t ENTRY_NAME_BUFFER = 256;
constexpr std::size_t MAX_TARGET_PATH = 255;
constexpr std::size_t MAX_RETRY_FOLDER_PATH = 259;
// Large blocks keep the copy at the speed of the disk; one buffer per entry.
constexpr std::size_t COPY_BUFFER_SIZE = 1 << 20;

struct EntryInfo {
  unz_file_info64 info{};
  std::string name;  // bytes as the archive stores them
};

int ReadEntryInfo(unzFile archive, EntryInfo& entry) {
  char buffer[ENTRY_NAME_BUFFER] = {};
  const int err = unzGetCurrentFileInfo64(archive, &entry.info, buffer, sizeof buffer, nullptr, 0,
                                          nullptr, 0);
  if (err != UNZ_OK) return err;
  // minizip leaves the buffer unterminated when the name fills it.
  buffer[ENTRY_NAME_BUFFER - 1] = '\0';
  entry.name.assign(buffer, std::strlen(buffer));
  return UNZ_OK;
}

std::size_t BaseNameStart(const std::string& name) {
  const std::size_t last = name.find_last_of("/\\");
  return last == std::string::npos ? 0 : last + 1;
}

// The destination is trusted as given; what follows it comes from the archive.
bool IsSafeTarget(const std::u16string& destination, const std::u16string& path) {
  if (path.size() < destination.size()) return false;
  const std::u16string_view below = std::u16string_view(path).substr(destination.size());
  return !below.empty() && !IsUnsafeEntryName(below) &&
         !PassesThroughSymbolicLink(destination, path);
}

int ExtractFolderEntry(const std::u16string& destination, const EntryInfo& entry,
                       const ZipMessageSink& sink) {
  const std::u16string folder = ToSystemSeparators(destination + platform::AnsiToWide(entry.name));
  if (!IsSafeTarget(destination, folder)) {
    PrintZipMessage(sink, "error opening %s\n", entry.name.c_str());
    return EXTRACT_OK;
  }
  PrintZipMessage(sink, "creating directory: %s\n", entry.name.c_str());
  MakeDirectoryChain(folder);
  return EXTRACT_OK;
}

// Opens the temporary file for the target, creating the entry's folders when the first try fails.
bool CreateTarget(CPendingFile& file, const std::u16string& destination, const EntryInfo& entry,
                  const std::u16string& target) {
  if (file.Create(target)) return true;
  const std::size_t baseStart = BaseNameStart(entry.name);
  if (baseStart == 0) return false;
  std::u16string folder = ToSystemSeparators(
      destination + platform::AnsiToWide(entry.name.substr(0, baseStart - 1)) + u"/");
  if (folder.size() > MAX_RETRY_FOLDER_PATH) folder.resize(MAX_RETRY_FOLDER_PATH);
  if (!IsSafeTarget(destination, folder)) return false;
  MakeDirectoryChain(folder);
  return file.Create(target);
}

// Copies the open entry's data into file. 0 when all of it arrived.
int CopyEntryData(unzFile archive, const EntryInfo& entry, CPendingFile& file, char* buffer,
                  const ZipMessageSink& sink) {
  std::uint64_t total = 0;
  for (;;) {
    const int count = unzReadCurrentFile(archive, buffer, COPY_BUFFER_SIZE);
    if (count < 0) {
      PrintZipMessage(sink, "error %d with zipfile in unzReadCurrentFile\n", count);
      return count;
    }
    if (count == 0) break;
    if (!file.Write(buffer, static_cast<std::size_t>(count))) {
      PrintZipMessage(sink, "error in writing extracted file\n");
      return EXTRACT_WRITE_FAILED;
    }
    total += static_cast<std::uint64_t>(count);
  }
  if (!file.Finish()) {
    PrintZipMessage(sink, "error in writing extracted file\n");
    return EXTRACT_WRITE_FAILED;
  }
  // A stream that ends early is not checked by minizip's close; a short file is an error too.
  if (total != entry.info.uncompressed_size) {
    PrintZipMessage(sink, "error %d with zipfile in unzReadCurrentFile\n", UNZ_BADZIPFILE);
    return UNZ_BADZIPFILE;
  }
  return EXTRACT_OK;
}

int ExtractFileEntry(unzFile archive, const std::u16string& destination, const EntryInfo& entry,
                     char* buffer, const ZipMessageSink& sink) {
  std::u16string target = ToSystemSeparators(destination + platform::AnsiToWide(entry.name));
  if (target.size() > MAX_TARGET_PATH) target.resize(MAX_TARGET_PATH);
  if (IsSymbolicLinkEntry(entry.info) || !IsSafeTarget(destination, target)) {
    PrintZipMessage(sink, "error opening %s\n", entry.name.c_str());
    return EXTRACT_OK;
  }

  // Without a password minizip would hand out the cipher text of an encrypted entry.
  int result = (entry.info.flag & 1) != 0 ? UNZ_PARAMERROR
                                          : unzOpenCurrentFilePassword(archive, nullptr);
  if (result != UNZ_OK) {
    PrintZipMessage(sink, "error %d with zipfile in unzOpenCurrentFilePassword\n", result);
    unzCloseCurrentFile(archive);
    return result;
  }

  CPendingFile file;
  if (!CreateTarget(file, destination, entry, target)) {
    PrintZipMessage(sink, "error opening %s\n", entry.name.c_str());
  } else {
    PrintZipMessage(sink, " extracting: %s\n", entry.name.c_str());
    result = CopyEntryData(archive, entry, file, buffer, sink);
  }

  if (result != EXTRACT_OK) {
    unzCloseCurrentFile(archive);
    return result;
  }
  const int closed = unzCloseCurrentFile(archive);
  if (closed != UNZ_OK) {
    PrintZipMessage(sink, "error %d with zipfile in unzCloseCurrentFile\n", closed);
    return closed;
  }
  if (!file.TemporaryPath().empty()) {
    SetFileTimeFromDos(file.TemporaryPath(), static_cast<std::uint32_t>(entry.info.dosDate));
    if (!file.Commit()) PrintZipMessage(sink, "error opening %s\n", entry.name.c_str());
  }
  return EXTRACT_OK;
}

}  // namespace

int ExtractCurrentEntry(unzFile archive, const std::u16string& destination,
                        const ZipMessageSink& sink) {
  EntryInfo entry;
  const int err = ReadEntryInfo(archive, entry);
  if (err != UNZ_OK) {
    PrintZipMessage(sink, "error %d with zipfile in unzGetCurrentFileInfo\n", err);
    return err;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[COPY_BUFFER_SIZE]);
  if (!buffer) {
    PrintZipMessage(sink, "Error allocating memory\n");
    return EXTRACT_NO_MEMORY;
  }
  if (entry.name.size() == BaseNameStart(entry.name)) {
    return ExtractFolderEntry(destination, entry, sink);
  }
  return ExtractFileEntry(archive, destination, entry, buffer.get(), sink);
}
