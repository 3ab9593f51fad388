/*
 * Runs the checks in a fixed order and stops at the first failure: the base library is loaded, its
 * object entry serves the signer check of each signed file, and the MD5 digests are compared last.
 */
#include "xlmodule/thunder_module_check.h"

#include <clocale>
#include <mutex>

#include "platform/path.h"
#include "xlmodule/file_md5_hex.h"
#include "xlmodule/thunder_module_files.h"
#include "xlmodule/verify_thunder_signer.h"
#include "xlmodule/zizizura_export_funcs.h"

namespace {

// setlocale is not safe to call from two threads at once, and two first checks may run at once.
void UseUserDefaultLocale() {
  // One lock is shared by all callers, but it covers only locale changes made through this
  // function. The new locale applies to the whole process and stays after the check returns.
  static std::mutex localeLock;
  std::lock_guard lock(localeLock);
  std::setlocale(LC_ALL, "");
}

}  // namespace

bool CheckThunderModule(CZiziZuraExportFuncs& baseLibrary, const std::u16string& versionFolder) {
  if (versionFolder.empty()) return false;
  UseUserDefaultLocale();

  const std::u16string moduleFolder = ThunderModuleFolder(versionFolder);
  // The load must succeed before CreateObjectEntry is asked for the entry.
  if (!baseLibrary.LoadOnce(BaseLibraryPath(versionFolder))) return false;

  const auto createObject = baseLibrary.CreateObjectEntry();
  for (const std::u16string& file : ThunderSignedFiles()) {
    if (!VerifyThunderSigner(createObject, platform::JoinPath(moduleFolder, file))) return false;
  }
  for (const HashedFile& file : ThunderHashedFiles()) {
    std::u16string digest;
    if (!FileMd5Hex(platform::JoinPath(moduleFolder, file.path), digest) ||
        !DigestTextEquals(digest, file.expectedMd5)) {
      return false;
    }
  }
  return true;
}

bool CheckThunderModule(const std::u16string& versionFolder) {
  return CheckThunderModule(ZiziZuraExportFuncs(), versionFolder);
}
