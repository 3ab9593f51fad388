#include "thunder_module/module_archive_completion.h"

#include "platform/cabinet.h"
#include "platform/file_system.h"
#include "platform/message_loop.h"
#include "platform/path.h"
#include "paths/app_paths.h"
#include "paths/thunder_module_folder.h"
#include "thunder_module/cabinet_extract.h"
#include "thunder_module/temp_file.h"

void CModuleArchiveCompletion::operator()(const AT::HttpInfo& info) const {
  OnModuleArchive(run->fetch, run->targetFolder, info);
}

void OnModuleArchive(const ModuleFetch& fetch, const std::u16string& targetFolder,
                     const AT::HttpInfo& info) {
  std::u16string tempName;
  std::u16string archive;
  if (info.filePath != nullptr) {
    archive = info.filePath;
  } else if (WriteTempFile(info.body, info.bodySize, tempName)) {
    archive = tempName;
  }
  ExtractModuleArchive(fetch, targetFolder, archive);
  if (!tempName.empty()) platform::DeleteFile(tempName);
}

void ExtractModuleArchive(const ModuleFetch& fetch, const std::u16string& targetFolder,
                          const std::u16string& cabinetPath) {
  if (cabinetPath.empty()) {
    platform::PostMessage(fetch.window, fetch.message, 0, 0);
    return;
  }
  if (ExtractCabinetTo(cabinetPath, targetFolder) && fetch.event) fetch.event->Set();
}

bool ExtractCabinetTo(const std::u16string& cabinetPath, const std::u16string& folder) {
  return ExtractCabinetInto(cabinetPath, folder, ModuleArchiveByteLimit());
}

std::u16string GetModuleFolder() {
  return GetExeDirPath(ThunderModuleRelativePath());
}
