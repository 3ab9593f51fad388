#include "thunder_module/cabinet_extract.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cabinet.h"
#include "platform/debug_output.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path.h"
#include "util/file_tree.h"

#ifndef NUVO_MODULE_ARCHIVE_MAX_BYTES
#define NUVO_MODULE_ARCHIVE_MAX_BYTES (256ull * 1024 * 1024)
#endif

namespace {

std::vector<std::u16string_view> SplitName(std::u16string_view name) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(u"\\/", start);
    parts.push_back(name.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) return parts;
    start = end + 1;
  }
}

// The folders between the target folder and the file, from a path the callback formed below it.
std::vector<std::u16string> FoldersBelow(const std::u16string& folder, const std::u16string& path) {
  std::vector<std::u16string> components;
  std::size_t at = folder.size();
  while (at < path.size() && path[at] == platform::PATH_SEPARATOR) ++at;
  for (;;) {
    const std::size_t end = path.find(platform::PATH_SEPARATOR, at);
    if (end == std::u16string::npos) return components;
    components.push_back(path.substr(at, end - at));
    at = end + 1;
  }
}

void Log(const std::u16string& text) { platform::OutputDebugString(text + u"\n"); }

std::u16string Decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

UINT OnFileInCabinet(CabinetTarget& run, platform::FILE_IN_CABINET_INFO& info) {
  const std::u16string target =
      CabinetEntryTarget(run.folder, info.NameInCabinet != nullptr ? info.NameInCabinet : u"");
  if (target.empty()) return platform::FILEOP_SKIP;
  // Checked before anything is made for the file, so that the run stops with nothing of it.
  if (info.FileSize > run.byteLimit - run.bytesAccepted) {
    Log(u"XlModule.cab: extraction stopped at \"" + std::u16string(info.NameInCabinet) +
        u"\": the archive's files pass the limit of " + Decimal(run.byteLimit) +
        u" bytes for one extraction");
    platform::SetLastError(ERROR_FILE_TOO_LARGE);
    return platform::FILEOP_ABORT;
  }
  const std::size_t length = std::min(target.size(), platform::MAX_PATH - 1);
  std::copy_n(target.data(), length, info.FullTargetName);
  info.FullTargetName[length] = u'\0';
  // Every folder on the way is made here, none through a link; a file in the way goes, as it
  // would for one folder.
  platform::CConfinedFolder parent;
  switch (run.root.Enter(FoldersBelow(run.folder, info.FullTargetName),
                         platform::FolderCreation::CREATE_REPLACING_FILES, parent)) {
    case platform::FolderWalk::OPENED: break;
    case platform::FolderWalk::THROUGH_LINK: return platform::FILEOP_SKIP;
    case platform::FolderWalk::FAILED: return platform::FILEOP_ABORT;
  }
  run.bytesAccepted += info.FileSize;
  return platform::FILEOP_DOIT;
}

}  // namespace

std::u16string CabinetEntryTarget(const std::u16string& folder, std::u16string_view name) {
  if (name.empty() || name.front() == u'\\' || name.front() == u'/') return {};
  if (name.find(u':') != std::u16string_view::npos) return {};  // "C:…" and stream names
  if (name.find(u'\0') != std::u16string_view::npos) return {};
  std::u16string relative;
  for (std::u16string_view part : SplitName(name)) {
    if (part.empty() || part == u"." || part == u"..") return {};
    if (!relative.empty()) relative.push_back(platform::PATH_SEPARATOR);
    relative.append(part);
  }
  return platform::JoinPath(folder, relative);
}

std::uint64_t ModuleArchiveByteLimit() { return NUVO_MODULE_ARCHIVE_MAX_BYTES; }

bool OpenCabinetTarget(const std::u16string& folder, std::uint64_t byteLimit,
                       CabinetTarget& target) {
  target.folder = folder;
  target.byteLimit = byteLimit;
  target.bytesAccepted = 0;
  // The client folder may lack "plugin" too; the folders above the target are the client's own.
  // A target that is a link already exists, so nothing is made through it here.
  std::u16string chain = folder;
  if (chain.empty() || chain.back() != platform::PATH_SEPARATOR) chain += platform::PATH_SEPARATOR;
  MakeDirectoryChain(chain);
  const platform::FolderWalk opened = target.root.OpenRoot(folder);
  if (opened == platform::FolderWalk::THROUGH_LINK) platform::SetLastError(ERROR_ACCESS_DENIED);
  return opened == platform::FolderWalk::OPENED;
}

bool ExtractCabinetInto(const std::u16string& cabinetPath, const std::u16string& folder,
                        std::uint64_t byteLimit) {
  CabinetTarget target;
  if (!OpenCabinetTarget(folder, byteLimit, target)) {
    if (platform::GetLastError() == ERROR_ACCESS_DENIED) {
      Log(u"XlModule.cab: not unpacked, the module folder \"" + folder + u"\" is a symbolic link");
    }
    return false;
  }
  return platform::SetupIterateCabinetInto(cabinetPath, folder, CabinetFileCallback, &target) !=
         FALSE;
}

UINT CALLBACK CabinetFileCallback(void* context, UINT notification, UINT_PTR param1, UINT_PTR) {
  switch (notification) {
    case platform::SPFILENOTIFY_FILEINCABINET:
      return OnFileInCabinet(*static_cast<CabinetTarget*>(context),
                             *reinterpret_cast<platform::FILE_IN_CABINET_INFO*>(param1));
    case platform::SPFILENOTIFY_NEEDNEWCABINET:
      return ERROR_INVALID_PARAMETER;  // cabinets spanning several files are not supported
    case platform::SPFILENOTIFY_FILEEXTRACTED:
      return reinterpret_cast<const platform::FILEPATHS*>(param1)->Win32Error;
    default:
      return 0;
  }
}
