// The module archive as the Windows build packs it, unpacked as provisioning unpacks it: the
// module folder it makes passes the module check, its SDK loads and initialises, and a changed
// file in it fails the check. (On Linux the provisioning suite fetches the same archive from the
// content server and runs the worker on it.) The checks use the process's base library, as the
// worker does: it is never unloaded, and statically linked OpenSSL leaves an exit handler in the
// C runtime that must find it loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engines/thunder/xldl_api_table.h"
#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "temp_folder.h"
#include "xldl/xldl_api.h"
#include "thunder_module/cabinet_extract.h"
#include "thunder_module/thunder_module_check.h"
#include "thunder_module/thunder_module_files.h"

namespace {

namespace fs = std::filesystem;

// A file of the build by its place below the build folder; the suite runs in <build>\bin.
std::u16string BuildFile(const char* relative) {
  return platform::JoinPath(platform::ParentPath(platform::GetExecutablePath()),
                            u"..\\" + platform::Utf8ToWide(relative));
}

// root\<version>\Nuvo\Zizizura.dll, and root\plugin\xunlei unpacked from the build's archive.
class CUnpackedClient {
 public:
  CUnpackedClient() {
    const fs::path nuvo = fs::path(VersionFolder()) / "Nuvo";
    fs::create_directories(nuvo);
    fs::copy_file(fs::path(BuildFile(BASE_LIBRARY_RELATIVE)), nuvo / "Zizizura.dll");
    unpacked = ExtractCabinetInto(BuildFile(MODULE_ARCHIVE_RELATIVE), ModuleFolder(),
                                  ModuleArchiveByteLimit());
  }
  bool Unpacked() const { return unpacked; }
  std::u16string VersionFolder() const {
    return platform::JoinPath(root.Path().u16string(), platform::Utf8ToWide(NUVO_HOST_VERSION)) +
           platform::PATH_SEPARATOR;
  }
  std::u16string ModuleFolder() const { return ModuleFolderOfVersion(VersionFolder()); }
  std::u16string File(const std::u16string& relative) const {
    return platform::JoinPath(ModuleFolder(), relative);
  }

 private:
  test_support::CTempFolder root{"module_archive_"};
  bool unpacked = false;
};

TEST(ModuleArchiveOnWindows, UnpacksIntoAFolderThatPassesTheCheckAndWhoseSdkRuns) {
  CUnpackedClient client;
  ASSERT_TRUE(client.Unpacked());
  for (const std::u16string& file : ThunderSignedFiles()) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(client.File(file)))) << platform::WideToUtf8(file);
  }
  for (const HashedFile& file : ThunderHashedFiles()) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(client.File(file.path))))
        << platform::WideToUtf8(file.path);
  }
  ASSERT_TRUE(CheckThunderModule(client.VersionFolder()));

  // The engine loads the copy the check kept.
  XldlApi api;
  ASSERT_TRUE(LoadXldlApi(client.File(XLDL_FILE_NAME), api));
  EXPECT_NE(api.getTaskFailReason, nullptr);
  EXPECT_EQ(api.init(), 1);
  EXPECT_EQ(api.unInit(), 1);
}

TEST(ModuleArchiveOnWindows, AChangedFileOfTheUnpackedFolderFailsTheCheck) {
  // One of the signed files, one of the hashed ones.
  for (const std::u16string& changed : {std::u16string(XLDL_FILE_NAME), ThunderHashedFiles()[0].path}) {
    SCOPED_TRACE(platform::WideToUtf8(changed));
    CUnpackedClient client;
    ASSERT_TRUE(client.Unpacked());
    const fs::path file(client.File(changed));
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekg(static_cast<std::streamoff>(fs::file_size(file) / 2));
    const char byte = static_cast<char>(bytes.get());
    bytes.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    bytes.put(static_cast<char>(byte ^ 0x5A));
    bytes.close();
    EXPECT_FALSE(CheckThunderModule(client.VersionFolder()));
  }
}

}  // namespace
