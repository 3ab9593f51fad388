#include "thunder_module/thunder_module_files.h"

#include "paths/thunder_module_folder.h"
#include "platform/path.h"
#include "thunder_module_digests.h"  // generated: THUNDER_EXPECTED_MD5

using platform::JoinComponents;

std::u16string ModuleFolderOfVersion(const std::u16string& versionFolder) {
  return platform::JoinPath(versionFolder, JoinComponents({u"..", ThunderModuleRelativePath()}));
}

std::u16string BaseLibraryPath(const std::u16string& versionFolder) {
  return platform::JoinPath(versionFolder, JoinComponents({u"Nuvo", u"Zizizura.dll"}));
}

std::array<std::u16string, THUNDER_SIGNED_FILE_COUNT> ThunderSignedFiles() {
  return {
      u"xldl.dll",
      JoinComponents({u"download", u"dl_peer_id.dll"}),
      JoinComponents({u"download", u"download_engine.dll"}),
      JoinComponents({u"download", u"MiniThunderPlatform.exe"}),
      JoinComponents({u"download", u"XLBugHandler.dll"}),
      JoinComponents({u"download", u"XLBugReport.exe"}),
  };
}

std::array<HashedFile, THUNDER_HASHED_FILE_COUNT> ThunderHashedFiles() {
  static_assert(sizeof THUNDER_EXPECTED_MD5 / sizeof THUNDER_EXPECTED_MD5[0] == THUNDER_HASHED_FILE_COUNT);
  return {
      HashedFile{JoinComponents({u"download", u"atl71.dll"}), THUNDER_EXPECTED_MD5[0]},
      HashedFile{JoinComponents({u"download", u"minizip.dll"}), THUNDER_EXPECTED_MD5[1]},
      HashedFile{JoinComponents({u"download", u"msvcp71.dll"}), THUNDER_EXPECTED_MD5[2]},
      HashedFile{JoinComponents({u"download", u"msvcr71.dll"}), THUNDER_EXPECTED_MD5[3]},
      HashedFile{JoinComponents({u"download", u"zlib1.dll"}), THUNDER_EXPECTED_MD5[4]},
  };
}
