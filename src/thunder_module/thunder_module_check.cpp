#include "thunder_module/thunder_module_check.h"

#include <clocale>
#include <mutex>

#include "platform/path.h"
#include "platform/verified_image.h"
#include "thunder_module/checked_thunder_sdk.h"
#include "thunder_module/file_md5_hex.h"
#include "thunder_module/thunder_module_files.h"
#include "thunder_module/verify_thunder_signer.h"
#include "thunder_module/zizizura_export_funcs.h"

namespace {

// setlocale is not safe to call from two threads at once, and two first checks may run at once.
void UseUserDefaultLocale() {
  static std::mutex localeLock;
  std::lock_guard lock(localeLock);
  std::setlocale(LC_ALL, "");
}

// The signed files as one read of each: the signer check reads that copy, and the copy of the
// SDK is what the engine later loads.
bool CheckSignedFiles(zizizura_view::CreateObjectFunction createObject,
                      const std::u16string& moduleFolder,
                      std::unique_ptr<platform::CVerifiedImage>& sdk) {
  for (const std::u16string& file : ThunderSignedFiles()) {
    auto image = platform::CVerifiedImage::Open(platform::JoinPath(moduleFolder, file), true);
    if (!image || !VerifyThunderSigner(createObject, image->CopyPath())) return false;
    if (!sdk) sdk = std::move(image);  // the first is xldl.dll
  }
  return true;
}

bool CheckModuleFolder(CZiziZuraExportFuncs& baseLibrary, const std::u16string& versionFolder) {
  UseUserDefaultLocale();

  const std::u16string moduleFolder = ModuleFolderOfVersion(versionFolder);
  if (!baseLibrary.LoadOnce(BaseLibraryPath(versionFolder))) return false;

  std::unique_ptr<platform::CVerifiedImage> sdk;
  if (!CheckSignedFiles(baseLibrary.CreateObjectEntry(), moduleFolder, sdk)) return false;
  for (const HashedFile& file : ThunderHashedFiles()) {
    std::u16string digest;
    if (!FileMd5Hex(platform::JoinPath(moduleFolder, file.path), digest) ||
        !DigestTextEquals(digest, file.expectedMd5)) {
      return false;
    }
  }
  KeepCheckedThunderSdk(std::move(sdk));
  return true;
}

}  // namespace

bool CheckThunderModule(CZiziZuraExportFuncs& baseLibrary, const std::u16string& versionFolder) {
  if (versionFolder.empty()) return false;
  if (CheckModuleFolder(baseLibrary, versionFolder)) return true;
  KeepCheckedThunderSdk(nullptr);
  return false;
}

bool CheckThunderModule(const std::u16string& versionFolder) {
  return CheckThunderModule(ZiziZuraExportFuncs(), versionFolder);
}

bool CheckThunderModuleForEngine(CZiziZuraExportFuncs& baseLibrary,
                                 const std::u16string& versionFolder) {
  if (versionFolder.empty()) return false;
  const std::u16string sdk =
      platform::JoinPath(ModuleFolderOfVersion(versionFolder), ThunderSignedFiles().front());
  if (HoldsCheckedThunderSdk(sdk)) return true;
  return CheckThunderModule(baseLibrary, versionFolder);
}

bool CheckThunderModuleForEngine(const std::u16string& versionFolder) {
  return CheckThunderModuleForEngine(ZiziZuraExportFuncs(), versionFolder);
}
