#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/path.h"
#include "util/path_separators.h"
#include "util/pending_file.h"
#include "util/unzip_to_folder.h"
#include "util/zip_entry_guard.h"
#include "util/zip_messages.h"

namespace {

// An entry name is read into this many bytes, terminator included.
constexpr std::size_t ENTRY_NAME_BUFFER = 256;
constexpr std::size_t MAX_TARGET_PATH = 255;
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

// MakeDirectoryChain's bound, kept for folder entries.
constexpr std::size_t MAX_FOLDER_PATH = 260;

// The components of a path below the destination, empty ones dropped.
std::vector<std::u16string> Components(std::u16string_view below) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start < below.size()) {
    std::size_t end = start;
    while (end < below.size() && !IsPathSeparator(below[end])) ++end;
    if (end > start) parts.emplace_back(below.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The destination is trusted as given; what follows it comes from the archive.
bool IsSafeBelow(std::u16string_view below) { return !below.empty() && !IsUnsafeEntryName(below); }

std::u16string Below(const ZipExtraction& run, const std::u16string& path) {
  return path.size() > run.destination.size() ? path.substr(run.destination.size())
                                               : std::u16string();
}

void PrintLimitPassed(const ZipExtraction& run, const EntryInfo& entry) {
  PrintZipMessage(run.sink, "error %s passes the extraction limit of %llu bytes\n",
                  entry.name.c_str(), static_cast<unsigned long long>(run.allowance));
}

int ExtractFolderEntry(ZipExtraction& run, const EntryInfo& entry) {
  const std::u16string folder =
      ToSystemSeparators(run.destination + platform::AnsiToWide(entry.name));
  const std::u16string below = Below(run, folder);
  platform::CConfinedFolder made;
  if (!IsSafeBelow(below) || !run.root.IsOpen() ||
      (folder.size() <= MAX_FOLDER_PATH &&
       run.root.Enter(Components(below), platform::FolderCreation::CREATE, made) ==
           platform::FolderWalk::THROUGH_LINK)) {
    PrintZipMessage(run.sink, "error opening %s\n", entry.name.c_str());
    return EXTRACT_OK;
  }
  PrintZipMessage(run.sink, "creating directory: %s\n", entry.name.c_str());
  return EXTRACT_OK;
}

// Opens the temporary file for the target in its folder, creating the entry's folders as needed;
// none of them is entered through a link.
bool CreateTarget(CPendingFile& file, const ZipExtraction& run, const std::u16string& below) {
  if (!run.root.IsOpen() || IsPathSeparator(below.back())) return false;
  std::vector<std::u16string> folders = Components(below);
  if (folders.empty()) return false;
  const std::u16string name = folders.back();
  folders.pop_back();
  platform::CConfinedFolder folder;
  if (run.root.Enter(folders, platform::FolderCreation::CREATE, folder) !=
      platform::FolderWalk::OPENED) {
    return false;
  }
  std::u16string folderPath = run.destination;
  for (const std::u16string& part : folders) folderPath += part + platform::PATH_SEPARATOR;
  return file.Create(std::move(folder), folderPath, name);
}

// Copies the open entry's data into file. 0 when all of it arrived.
int CopyEntryData(unzFile archive, const EntryInfo& entry, CPendingFile& file, char* buffer,
                  ZipExtraction& run) {
  std::uint64_t total = 0;
  for (;;) {
    const int count = unzReadCurrentFile(archive, buffer, COPY_BUFFER_SIZE);
    if (count < 0) {
      PrintZipMessage(run.sink, "error %d with zipfile in unzReadCurrentFile\n", count);
      return count;
    }
    if (count == 0) break;
    if (!file.Write(buffer, static_cast<std::size_t>(count))) {
      PrintZipMessage(run.sink, "error in writing extracted file\n");
      return EXTRACT_WRITE_FAILED;
    }
    total += static_cast<std::uint64_t>(count);
    run.written += static_cast<std::uint64_t>(count);
  }
  if (!file.Finish()) {
    PrintZipMessage(run.sink, "error in writing extracted file\n");
    return EXTRACT_WRITE_FAILED;
  }
  // A stream that ends early is not checked by minizip's close; a short file is an error too.
  if (total != entry.info.uncompressed_size) {
    PrintZipMessage(run.sink, "error %d with zipfile in unzReadCurrentFile\n", UNZ_BADZIPFILE);
    return UNZ_BADZIPFILE;
  }
  return EXTRACT_OK;
}

int ExtractFileEntry(unzFile archive, ZipExtraction& run, const EntryInfo& entry, char* buffer) {
  std::u16string target = ToSystemSeparators(run.destination + platform::AnsiToWide(entry.name));
  if (target.size() > MAX_TARGET_PATH) target.resize(MAX_TARGET_PATH);
  const std::u16string below = Below(run, target);
  if (IsSymbolicLinkEntry(entry.info) || !IsSafeBelow(below)) {
    PrintZipMessage(run.sink, "error opening %s\n", entry.name.c_str());
    return EXTRACT_OK;
  }
  // minizip never hands out more than an entry's stated size, so checking that size bounds what
  // is written, and stops the walk before anything is made for the entry.
  if (entry.info.uncompressed_size > run.allowance - run.written) {
    PrintLimitPassed(run, entry);
    return EXTRACT_LIMIT_PASSED;
  }

  // Without a password minizip would hand out the cipher text of an encrypted entry.
  int result = (entry.info.flag & 1) != 0 ? UNZ_PARAMERROR
                                          : unzOpenCurrentFilePassword(archive, nullptr);
  if (result != UNZ_OK) {
    PrintZipMessage(run.sink, "error %d with zipfile in unzOpenCurrentFilePassword\n", result);
    unzCloseCurrentFile(archive);
    return result;
  }

  CPendingFile file;
  if (!CreateTarget(file, run, below)) {
    PrintZipMessage(run.sink, "error opening %s\n", entry.name.c_str());
  } else {
    PrintZipMessage(run.sink, " extracting: %s\n", entry.name.c_str());
    result = CopyEntryData(archive, entry, file, buffer, run);
  }

  if (result != EXTRACT_OK) {
    unzCloseCurrentFile(archive);
    return result;
  }
  const int closed = unzCloseCurrentFile(archive);
  if (closed != UNZ_OK) {
    PrintZipMessage(run.sink, "error %d with zipfile in unzCloseCurrentFile\n", closed);
    return closed;
  }
  if (!file.TemporaryPath().empty()) {
    SetFileTimeFromDos(file.TemporaryPath(), static_cast<std::uint32_t>(entry.info.dosDate));
    if (!file.Commit()) PrintZipMessage(run.sink, "error opening %s\n", entry.name.c_str());
  }
  return EXTRACT_OK;
}

}  // namespace

int ExtractCurrentEntry(unzFile archive, ZipExtraction& run) {
  EntryInfo entry;
  const int err = ReadEntryInfo(archive, entry);
  if (err != UNZ_OK) {
    PrintZipMessage(run.sink, "error %d with zipfile in unzGetCurrentFileInfo\n", err);
    return err;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[COPY_BUFFER_SIZE]);
  if (!buffer) {
    PrintZipMessage(run.sink, "Error allocating memory\n");
    return EXTRACT_NO_MEMORY;
  }
  if (entry.name.size() == BaseNameStart(entry.name)) {
    return ExtractFolderEntry(run, entry);
  }
  return ExtractFileEntry(archive, run, entry, buffer.get());
}
