#include "util/unzip_to_folder.h"

#include <memory>

#include "platform/path.h"
#include "util/file_tree.h"
#include "util/path_separators.h"
#include "util/zip_messages.h"
#include "util/zip_platform_io.h"

namespace {

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};

}  // namespace

void ExtractAll(unzFile archive, const std::u16string& destination, const ZipMessageSink& sink) {
  unz_global_info64 global{};
  const int err = unzGetGlobalInfo64(archive, &global);
  if (err != UNZ_OK) {
    PrintZipMessage(sink, "error %d with zipfile in unzGetGlobalInfo \n", err);
    return;
  }
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    if (ExtractCurrentEntry(archive, destination, sink) != EXTRACT_OK) return;
    if (i + 1 < global.number_entry) {
      const int moved = unzGoToNextFile(archive);
      if (moved != UNZ_OK) {
        PrintZipMessage(sink, "error %d with zipfile in unzGoToNextFile\n", moved);
        return;
      }
    }
  }
}

BOOL UnzipToFolder(const std::u16string& archivePath, const std::u16string& destinationFolder,
                   const ZipMessageSink& sink) {
  if (archivePath.empty()) return FALSE;
  zlib_filefunc64_def functions{};
  FillPlatformFileFunctions(&functions);
  std::unique_ptr<void, ArchiveCloser> archive(unzOpen2_64(&archivePath, &functions));
  if (!archive) return FALSE;

  // Entry names are appended to the destination directly; without a separator they would land
  // beside the folder instead of in it.
  std::u16string destination = destinationFolder;
  if (!destination.empty() && !EndsWithSeparator(destination)) destination += platform::PATH_SEPARATOR;
  MakeDirectoryChain(destination);
  ExtractAll(archive.get(), destination, sink);
  return TRUE;
}
