/*
 * Opens an archive through the UTF-16 file functions, prepares the destination folder and extracts
 * the entries one after another. UnzipToFolder fills a ZipExtraction with the destination, its
 * confined root, the byte allowance and the sink, and ExtractAll hands that same object to
 * ExtractCurrentEntry for each entry it reaches. The return value reports whether the archive
 * opened, not how the entries fared.
 */
#include "util/unzip_to_folder.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/file_stream.h"
#include "platform/path.h"
#include "util/file_tree.h"
#include "util/path_separators.h"
#include "util/zip_messages.h"
#include "util/zip_platform_io.h"

namespace {

#ifndef NUVO_ZIP_MAX_TOTAL_BYTES
#define NUVO_ZIP_MAX_TOTAL_BYTES (16ull << 30)
#endif
#ifndef NUVO_ZIP_MAX_RATIO
#define NUVO_ZIP_MAX_RATIO 100ull
#endif
#ifndef NUVO_ZIP_RATIO_FLOOR_BYTES
#define NUVO_ZIP_RATIO_FLOOR_BYTES (64ull << 20)
#endif

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

std::uint64_t FileSize(const std::u16string& path) {
  std::unique_ptr<std::FILE, StreamCloser> stream(platform::OpenFileStream(path, "rb"));
  // A size that cannot be read counts as 0, which leaves the ratio floor to set the allowance
  // instead of lifting the bound.
  if (!stream || !platform::SeekFileStream(stream.get(), 0, SEEK_END)) return 0;
  const std::int64_t size = platform::TellFileStream(stream.get());
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

ZipLimits DefaultZipLimits() {
  return ZipLimits{NUVO_ZIP_MAX_TOTAL_BYTES, NUVO_ZIP_MAX_RATIO, NUVO_ZIP_RATIO_FLOOR_BYTES};
}

std::uint64_t ZipAllowance(const ZipLimits& limits, std::uint64_t archiveSize) {
  // Dividing first detects a product that would overflow, which then saturates. With a ratio of
  // 100 and a floor of 64 MiB, a 1 MiB archive may write 100 MiB, while a 100 KiB one gets the
  // floor.
  const std::uint64_t byRatio = limits.maxRatio != 0 && archiveSize > UINT64_MAX / limits.maxRatio
                                    ? UINT64_MAX
                                    : archiveSize * limits.maxRatio;
  // The total is applied last, so it also caps the floor.
  return std::min(limits.maxTotalBytes, std::max(byRatio, limits.ratioFloorBytes));
}

void ExtractAll(unzFile archive, ZipExtraction& run) {
  unz_global_info64 global{};
  const int err = unzGetGlobalInfo64(archive, &global);
  if (err != UNZ_OK) {
    PrintZipMessage(run.sink, "error %d with zipfile in unzGetGlobalInfo \n", err);
    return;
  }
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    if (ExtractCurrentEntry(archive, run) != EXTRACT_OK) return;
    // Moving on from the last entry would return an end-of-list code and print a false error.
    if (i + 1 < global.number_entry) {
      const int moved = unzGoToNextFile(archive);
      if (moved != UNZ_OK) {
        PrintZipMessage(run.sink, "error %d with zipfile in unzGoToNextFile\n", moved);
        return;
      }
    }
  }
}

BOOL UnzipToFolder(const std::u16string& archivePath, const std::u16string& destinationFolder,
                   const ZipMessageSink& sink, const ZipLimits& limits) {
  if (archivePath.empty()) return FALSE;
  zlib_filefunc64_def functions{};
  FillPlatformFileFunctions(&functions);
  std::unique_ptr<void, ArchiveCloser> archive(unzOpen2_64(&archivePath, &functions));
  if (!archive) return FALSE;

  // Entry names are appended to the destination directly; without a separator they would land
  // beside the folder instead of in it.
  std::u16string destination = destinationFolder;
  // An empty destination stays empty, since a lone separator would mean the root.
  if (!destination.empty() && !EndsWithSeparator(destination)) destination += platform::PATH_SEPARATOR;
  MakeDirectoryChain(destination);
  ZipExtraction run;
  run.destination = ToSystemSeparators(destination);
  run.root.OpenRoot(run.destination);
  run.allowance = ZipAllowance(limits, FileSize(archivePath));
  run.sink = sink;
  ExtractAll(archive.get(), run);
  return TRUE;
}
