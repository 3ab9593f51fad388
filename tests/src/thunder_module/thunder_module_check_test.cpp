// The Thunder module check against a client folder laid out as the install makes it: the
// build's signed base library in <version>/Nuvo and the build's module folder in plugin/xunlei.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engines/thunder/xldl_api_table.h"
#include "fifo_guard.h"
#include "platform/dynamic_library.h"
#include "paths/app_paths.h"
#include "thunder_test_support.h"
#include "thunder_module/file_md5_hex.h"
#include "thunder_module/load_public_dll.h"
#include "thunder_module/thunder_module_check.h"
#include "thunder_module/thunder_module_files.h"
#include "thunder_module/verify_thunder_signer.h"
#include "thunder_module/checked_thunder_sdk.h"
#include "thunder_module/zizizura_export_funcs.h"

namespace {

using namespace thunder_test;

// root/5.1.0.1000/Nuvo/Zizizura.dll and root/plugin/xunlei/...
class CClientFolder {
 public:
  CClientFolder() {
    fs::create_directories(VersionPath() / "Nuvo");
    fs::copy_file(SignedBaseLibrary(), BaseLibrary());
    fs::create_directories(ModuleFolder());
    fs::copy(StagedThunderModule(), ModuleFolder(), fs::copy_options::recursive);
  }
  fs::path VersionPath() const { return root / "5.1.0.1000"; }
  std::u16string VersionFolder() const { return U16(VersionPath()) + u"/"; }
  fs::path BaseLibrary() const { return VersionPath() / "Nuvo" / "Zizizura.dll"; }
  fs::path ModuleFolder() const { return root.Path() / "plugin" / "xunlei"; }
  fs::path File(const std::string& relative) const { return ModuleFolder() / relative; }
  const CTempFolder& Root() const { return root; }

 private:
  CTempFolder root;
};

TEST(ThunderModuleCheckTest, IntactModuleFolderPasses) {
  CClientFolder client;
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  EXPECT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));  // and again: nothing cached
  EXPECT_FALSE(CheckThunderModule(baseLibrary, u""));
}

TEST(ThunderModuleCheckTest, InstalledClientFolderPasses) {
  CZiziZuraExportFuncs baseLibrary;
  const std::u16string version = U16(fs::path(NUVO_CLIENT_DIR) / NUVO_HOST_VERSION) + u"/";
  EXPECT_TRUE(CheckThunderModule(baseLibrary, version));
}

struct Breakage {
  const char* name;
  std::function<void(const CClientFolder&)> apply;
};

class BrokenModuleFolderTest : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenModuleFolderTest, Fails) {
  CClientFolder client;
  GetParam().apply(client);
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
}

void Remove(const CClientFolder& c, const char* file) { fs::remove(c.File(file)); }
void Resign(const CClientFolder& c, const char* file, const char* signer) {
  AuthenticodeSign(c.File(file), signer);
}

INSTANTIATE_TEST_SUITE_P(
    Check, BrokenModuleFolderTest,
    ::testing::Values(
        Breakage{"XldlMissing", [](auto& c) { Remove(c, "xldl.dll"); }},
        Breakage{"CompanionMissing", [](auto& c) { Remove(c, "download/XLBugReport.exe"); }},
        Breakage{"SignedFileAlteredAfterSigning",
                 [](auto& c) { FlipByte(c.File("download/dl_peer_id.dll"), 0x400); }},
        Breakage{"XldlAlteredAfterSigning", [](auto& c) { FlipByte(c.File("xldl.dll"), 0x1000); }},
        Breakage{"SignedByAnotherOrganisation",
                 [](auto& c) { Resign(c, "download/download_engine.dll", "test_signer_other_org"); }},
        Breakage{"SignerWithoutFinalFullStop",
                 [](auto& c) { Resign(c, "download/MiniThunderPlatform.exe", "test_signer_no_full_stop"); }},
        Breakage{"VendorNameUnderUntrustedRoot",
                 [](auto& c) { Resign(c, "download/XLBugHandler.dll", "test_signer_rogue_thunder"); }},
        Breakage{"SupportFileDiffersByOneByte", [](auto& c) { FlipByte(c.File("download/zlib1.dll"), 100); }},
        Breakage{"SupportFileMissing", [](auto& c) { Remove(c, "download/atl71.dll"); }},
        Breakage{"SupportFileIsAFolder", [](auto& c) {
          Remove(c, "download/msvcr71.dll");
          fs::create_directory(c.File("download/msvcr71.dll"));
        }},
        Breakage{"BaseLibraryMissing", [](auto& c) { fs::remove(c.BaseLibrary()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThunderModuleCheckTest, SignerNameInLowerCasePasses) {
  CClientFolder client;
  AuthenticodeSign(client.File("download/XLBugHandler.dll"), "test_signer_lower_case");
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));
}

TEST(ThunderModuleCheckTest, SignerNamesCompareWithoutRegardToCase) {
  EXPECT_TRUE(SignerNameEquals(u"SHENZHEN THUNDER NETWORKING TECHNOLOGIES LTD.", THUNDER_SIGNER));
  EXPECT_FALSE(SignerNameEquals(u"ShenZhen Thunder Networking Technologies Ltd", THUNDER_SIGNER));
  EXPECT_FALSE(SignerNameEquals(u"ShenZhen Thunder Networking Technologies Ltd.x", THUNDER_SIGNER));
}

TEST(ThunderModuleCheckTest, ExpectedDigestsAreUpperCaseAndMatchTheComputedLowerCaseOnes) {
  for (const HashedFile& file : ThunderHashedFiles()) {
    ASSERT_EQ(file.expectedMd5.size(), 32u);
    for (char16_t c : file.expectedMd5) EXPECT_FALSE(c >= u'a' && c <= u'f');
    std::u16string computed;
    ASSERT_TRUE(FileMd5Hex(U16(StagedThunderModule() / fs::path(file.path)), computed));
    for (char16_t c : computed) EXPECT_FALSE(c >= u'A' && c <= u'F');
    EXPECT_NE(computed, file.expectedMd5);
    EXPECT_TRUE(DigestTextEquals(computed, file.expectedMd5));
  }
}

TEST(ThunderModuleCheckTest, FileMd5HexMatchesKnownDigests) {
  CTempFolder folder;
  WriteBytes(folder / "empty", {});
  WriteBytes(folder / "abc", {'a', 'b', 'c'});
  std::u16string digest;
  ASSERT_TRUE(FileMd5Hex(U16(folder / "empty"), digest));
  EXPECT_EQ(digest, u"d41d8cd98f00b204e9800998ecf8427e");
  ASSERT_TRUE(FileMd5Hex(U16(folder / "abc"), digest));
  EXPECT_EQ(digest, u"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(FileMd5Hex(U16(folder / "missing"), digest));
}

TEST(ThunderModuleCheckTest, BaseLibraryMissingAtTheFirstCheckFailsForGood) {
  CClientFolder client;
  fs::rename(client.BaseLibrary(), client.Root() / "Zizizura.dll");
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  fs::rename(client.Root() / "Zizizura.dll", client.BaseLibrary());
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  CZiziZuraExportFuncs freshProcess;  // what a new process would see
  EXPECT_TRUE(CheckThunderModule(freshProcess, client.VersionFolder()));
}

TEST(ThunderModuleCheckTest, ProcessWideBaseLibraryFailsForGoodWhenFirstMissing) {
  // The process's own instance: run in a child so the state starts at "not tried".
  EXPECT_EXIT(
      {
        CClientFolder client;
        fs::rename(client.BaseLibrary(), client.Root() / "Zizizura.dll");
        const bool first = CheckThunderModule(client.VersionFolder());
        fs::rename(client.Root() / "Zizizura.dll", client.BaseLibrary());
        const bool second = CheckThunderModule(client.VersionFolder());
        std::exit(!first && !second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        CClientFolder client;
        std::exit(CheckThunderModule(client.VersionFolder()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ThunderModuleCheckTest, NoVersionFolderLooksOneLevelAboveTheExecutableFolder) {
  // Executable folder root/app without a folder of digits: the version folder is the executable
  // folder itself, so the module folder is root/plugin/xunlei and the base library app/Nuvo.
  CTempFolder root;
  const fs::path exeFolder = root / "app";
  fs::create_directories(exeFolder / "Nuvo");
  fs::create_directories(exeFolder / "plugin");
  const std::u16string versionFolder = FindVersionDirPathIn(U16(exeFolder), u"5.1.0.1000/", u"");
  EXPECT_EQ(versionFolder, U16(exeFolder) + u"/");
  EXPECT_EQ(ModuleFolderOfVersion(versionFolder), U16(root / "plugin" / "xunlei"));

  fs::copy_file(SignedBaseLibrary(), exeFolder / "Nuvo" / "Zizizura.dll");
  fs::create_directories(root / "plugin" / "xunlei");
  fs::copy(StagedThunderModule(), root / "plugin" / "xunlei", fs::copy_options::recursive);
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_TRUE(CheckThunderModule(baseLibrary, versionFolder));
}

// Base libraries that must never be loaded: each is the canary library, whose constructor would
// leave a line in the canary log.
struct PlantedLibrary {
  const char* name;
  std::function<std::vector<std::uint8_t>()> make;
};

class PlantedBaseLibraryTest : public ::testing::TestWithParam<PlantedLibrary> {};

TEST_P(PlantedBaseLibraryTest, IsNeverLoaded) {
  CClientFolder client;
  CCanaryLog canary(client.Root() / "canary.log");
  WriteBytes(client.BaseLibrary(), GetParam().make());
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  EXPECT_EQ(platform::GetModuleHandle(U16(client.BaseLibrary())), nullptr);
  EXPECT_EQ(canary.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Check, PlantedBaseLibraryTest,
    ::testing::Values(
        PlantedLibrary{"Unsigned", [] { return ModuleImageOf(CanaryObject('a')); }},
        PlantedLibrary{"PlainElf", [] { return ReadBytes(CanaryObject('a')); }},
        PlantedLibrary{"ResourceSigned", [] {
          auto image = ModuleImageOf(CanaryObject('a'), true);
          PlatformSign(image, PlatformSignature::RESOURCE);
          return image;
        }},
        PlantedLibrary{"TableSignedThenTampered", [] {
          auto image = ModuleImageOf(CanaryObject('a'));
          PlatformSign(image, PlatformSignature::TABLE);
          image[0x600] ^= 0x01;
          return image;
        }},
        PlantedLibrary{"TrailerSignedThenTampered", [] {
          auto image = ModuleImageOf(CanaryObject('a'));
          PlatformSign(image, PlatformSignature::TRAILER);
          image[0x600] ^= 0x01;
          return image;
        }},
        PlantedLibrary{"BuildsUnsignedBaseLibrary", [] { return ReadBytes(UnsignedBaseLibrary()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThunderModuleCheckTest, PlatformSignedCanaryIsLoadedWithItsInitLibs) {
  // The control for the cases above: the same canary, properly signed, does run.
  for (PlatformSignature kind : {PlatformSignature::TABLE, PlatformSignature::TRAILER}) {
    CClientFolder client;
    CCanaryLog canary(client.Root() / "canary.log");
    auto image = ModuleImageOf(CanaryObject('a'));
    PlatformSign(image, kind);
    WriteBytes(client.BaseLibrary(), image);
    CZiziZuraExportFuncs baseLibrary;
    EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));  // its CreateObject fails
    EXPECT_EQ(canary.Text(), "load 1\ninit 1\n");
  }
}

TEST(ThunderModuleCheckTest, TwoFirstChecksAtOnceLoadTheBaseLibraryOnce) {
  CClientFolder client;
  CCanaryLog canary(client.Root() / "canary.log");
  auto image = ModuleImageOf(CanaryObject('b'));
  PlatformSign(image, PlatformSignature::TABLE);
  WriteBytes(client.BaseLibrary(), image);
  for (int round = 0; round < 5; ++round) {
    CZiziZuraExportFuncs baseLibrary;
    std::thread first([&] { CheckThunderModule(baseLibrary, client.VersionFolder()); });
    std::thread second([&] { CheckThunderModule(baseLibrary, client.VersionFolder()); });
    first.join();
    second.join();
    EXPECT_EQ(canary.Text(), "load 2\ninit 2\n");  // each instance is a process of its own
    fs::remove(client.Root() / "canary.log");
  }
}

TEST(ThunderModuleCheckTest, LoadPublicDllReusesALoadedLibraryWithoutACheck) {
  CTempFolder folder;
  const fs::path path = folder / "Loaded.dll";
  WriteBytes(path, ModuleImageOf(CanaryObject('a')));  // no signature at all
  EXPECT_EQ(LoadPublicDll(U16(path)), nullptr);
  platform::HMODULE loaded = platform::LoadLibraryEx(U16(path), 0);
  ASSERT_NE(loaded, nullptr) << platform::GetLastLoadError();
  EXPECT_EQ(LoadPublicDll(U16(path)), loaded);
  EXPECT_TRUE(platform::FreeLibrary(loaded));
  EXPECT_EQ(platform::GetModuleHandle(U16(path)), loaded);  // LoadPublicDll's reference is left
  EXPECT_TRUE(platform::FreeLibrary(loaded));
  EXPECT_EQ(platform::GetModuleHandle(U16(path)), nullptr);
}

// Something other than a regular file where a module file belongs: the check must fail at once.
// A FIFO would block a plain open for reading until a writer came (the guard then lets it go and
// remembers); a folder or a device read as a file gives nonsense.
enum class NonRegular { FIFO, FOLDER, DEVICE_LINK };

struct NonRegularCase {
  const char* name;
  const char* file;  // in the module folder; empty: the base library
  NonRegular kind;
};

class NonRegularModuleFileTest : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularModuleFileTest, FailsTheCheckAtOnce) {
  CClientFolder client;
  const NonRegularCase& c = GetParam();
  const fs::path target = *c.file == '\0' ? client.BaseLibrary() : client.File(c.file);
  fs::remove(target);
  std::unique_ptr<fixture::CFifoGuard> fifo;
  switch (c.kind) {
    case NonRegular::FIFO:
      fifo = std::make_unique<fixture::CFifoGuard>(target);
      ASSERT_TRUE(fifo->Made());
      break;
    case NonRegular::FOLDER:
      fs::create_directory(target);
      break;
    case NonRegular::DEVICE_LINK:
      fs::create_symlink("/dev/zero", target);
      break;
  }
  CZiziZuraExportFuncs baseLibrary;
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  if (fifo) {
    EXPECT_FALSE(fifo->HadToRelease()) << "the check blocked on the FIFO";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Check, NonRegularModuleFileTest,
    ::testing::Values(NonRegularCase{"SdkFifo", "xldl.dll", NonRegular::FIFO},
                      NonRegularCase{"SdkFolder", "xldl.dll", NonRegular::FOLDER},
                      NonRegularCase{"SdkDeviceLink", "xldl.dll", NonRegular::DEVICE_LINK},
                      NonRegularCase{"SupportFifo", "download/zlib1.dll", NonRegular::FIFO},
                      NonRegularCase{"SupportFolder", "download/zlib1.dll", NonRegular::FOLDER},
                      NonRegularCase{"SupportDeviceLink", "download/zlib1.dll", NonRegular::DEVICE_LINK},
                      NonRegularCase{"BaseLibraryFifo", "", NonRegular::FIFO},
                      NonRegularCase{"BaseLibraryFolder", "", NonRegular::FOLDER},
                      NonRegularCase{"BaseLibraryDeviceLink", "", NonRegular::DEVICE_LINK}),
    [](const auto& info) { return std::string(info.param.name); });

// Swaps two prepared files in and out of place by rename, as fast as it can, until stopped.
class CRenameSwapper {
 public:
  CRenameSwapper(fs::path target, fs::path first, fs::path second)
      : target(std::move(target)), first(std::move(first)), second(std::move(second)) {
    swapper = std::thread([this] { Run(); });
  }
  ~CRenameSwapper() {
    stop = true;
    swapper.join();
  }

 private:
  void Run() {
    const fs::path staging = target.string() + ".next";
    for (bool useFirst = true; !stop; useFirst = !useFirst) {
      std::error_code ignored;
      fs::create_hard_link(useFirst ? first : second, staging, ignored);
      fs::rename(staging, target, ignored);
    }
  }

  fs::path target;
  fs::path first;
  fs::path second;
  std::atomic<bool> stop{false};
  std::thread swapper;
};

// Unloads whatever a round loaded, so that the next round loads (and runs constructors) again.
void UnloadAll(const fs::path& path) {
  while (platform::HMODULE loaded = platform::GetModuleHandle(U16(path))) platform::FreeLibrary(loaded);
}

constexpr int RACE_ROUNDS = 300;

// At least RACE_ROUNDS rounds, and more (up to ten times as many) until the signed canary has run
// once: on a loaded machine the swapper can win every round, and then the test proves nothing.
bool MoreRounds(int round, const std::string& log) {
  if (log.find("load 2") != std::string::npos) return false;
  if (round < RACE_ROUNDS) return true;
  return round < 10 * RACE_ROUNDS && log.find("load 1") == std::string::npos;
}

// A signed and an unsigned canary swapped in place of a library while the worker checks and loads
// it: the unsigned one ("load 2") must never run, and the signed one must run in some round.
TEST(CheckThenLoadRaceTest, BaseLibrarySwappedDuringItsLoadNeverRunsUnsigned) {
  CTempFolder folder;
  CCanaryLog canary(folder / "canary.log");
  auto signedImage = ModuleImageOf(CanaryObject('a'));
  PlatformSign(signedImage, PlatformSignature::TABLE);
  WriteBytes(folder / "signed.dll", signedImage);
  WriteBytes(folder / "unsigned.dll", ModuleImageOf(CanaryObject('b')));
  const fs::path target = folder / "Zizizura.dll";
  fs::copy_file(folder / "signed.dll", target);
  {
    CRenameSwapper swapper(target, folder / "signed.dll", folder / "unsigned.dll");
    for (int round = 0; MoreRounds(round, canary.Text()); ++round) {
      LoadPublicDll(U16(target));
      UnloadAll(target);
    }
  }
  const std::string log = canary.Text();
  EXPECT_EQ(log.find("load 2"), std::string::npos);
  EXPECT_NE(log.find("load 1"), std::string::npos);
}

TEST(CheckThenLoadRaceTest, ThunderSdkSwappedBetweenCheckAndLoadNeverRunsUnsigned) {
  CClientFolder client;
  CCanaryLog canary(client.Root() / "canary.log");
  const fs::path signedSdk = client.Root() / "signed.dll";
  const fs::path unsignedSdk = client.Root() / "unsigned.dll";
  WriteBytes(signedSdk, ModuleImageOf(CanaryObject('a')));
  AuthenticodeSign(signedSdk, "codesign_leaf");
  WriteBytes(unsignedSdk, ModuleImageOf(CanaryObject('b')));
  const fs::path target = client.File("xldl.dll");
  fs::remove(target);
  fs::copy_file(signedSdk, target);
  CZiziZuraExportFuncs baseLibrary;
  ASSERT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  {
    CRenameSwapper swapper(target, signedSdk, unsignedSdk);
    for (int round = 0; MoreRounds(round, canary.Text()); ++round) {
      XldlApi api;
      if (CheckThunderModule(baseLibrary, client.VersionFolder())) LoadXldlApi(U16(target), api);
      UnloadAll(target);
    }
  }
  const std::string log = canary.Text();
  EXPECT_EQ(log.find("load 2"), std::string::npos);
  EXPECT_NE(log.find("load 1"), std::string::npos);
}

TEST(CheckThenLoadRaceTest, TheSdkLoadsOnlyAfterAPassingCheckOfItsOwnPlace) {
  CClientFolder client;
  CCanaryLog canary(client.Root() / "canary.log");
  const fs::path sdk = client.File("xldl.dll");
  WriteBytes(sdk, ModuleImageOf(CanaryObject('a')));
  AuthenticodeSign(sdk, "codesign_leaf");
  CZiziZuraExportFuncs baseLibrary;
  XldlApi api;

  ASSERT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  const fs::path elsewhere = client.Root() / "xldl.dll";
  fs::copy_file(sdk, elsewhere);
  EXPECT_EQ(LoadCheckedThunderSdk(U16(elsewhere)), nullptr);  // not the place that was checked
  LoadXldlApi(U16(sdk), api);
  EXPECT_EQ(canary.Text(), "load 1\n");
  UnloadAll(sdk);
  EXPECT_EQ(LoadCheckedThunderSdk(U16(sdk)), nullptr);  // one check, one load

  ASSERT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));

  FlipByte(client.File("download/zlib1.dll"), 0x40);
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  EXPECT_EQ(LoadCheckedThunderSdk(U16(sdk)), nullptr);  // a failed check forgets the copy
  EXPECT_EQ(canary.Text(), "load 1\n");
}

// The check before an engine: while the copy a passing check read is kept, it stands (the engine
// loads that copy, so what changed on disk since never runs); once the copy was loaded, or a
// check failed, the folder is checked in full again.
TEST(CheckThenLoadRaceTest, TheEnginesCheckReusesAPassingCheckOnlyWhileItsCopyIsKept) {
  CClientFolder client;
  CCanaryLog canary(client.Root() / "canary.log");
  const fs::path sdk = client.File("xldl.dll");
  const fs::path zlib = client.File("download/zlib1.dll");
  WriteBytes(sdk, ModuleImageOf(CanaryObject('a')));
  AuthenticodeSign(sdk, "codesign_leaf");
  CZiziZuraExportFuncs baseLibrary;

  ASSERT_TRUE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  FlipByte(zlib, 0x40);
  // An unsigned SDK put in its place (Windows refuses the rename while the copy holds the file).
  const fs::path unsignedSdk = client.Root() / "unsigned.dll";
  WriteBytes(unsignedSdk, ModuleImageOf(CanaryObject('b')));
  std::error_code refused;
  fs::rename(unsignedSdk, sdk, refused);
  EXPECT_TRUE(CheckThunderModuleForEngine(baseLibrary, client.VersionFolder()));
  XldlApi api;
  LoadXldlApi(U16(sdk), api);
  EXPECT_EQ(canary.Text(), "load 1\n");  // the checked copy, whatever is on disk now
  UnloadAll(sdk);
  EXPECT_FALSE(CheckThunderModuleForEngine(baseLibrary, client.VersionFolder()));

  FlipByte(zlib, 0x40);
  WriteBytes(sdk, ModuleImageOf(CanaryObject('a')));
  AuthenticodeSign(sdk, "codesign_leaf");
  ASSERT_TRUE(CheckThunderModuleForEngine(baseLibrary, client.VersionFolder()));
  FlipByte(zlib, 0x40);
  EXPECT_FALSE(CheckThunderModule(baseLibrary, client.VersionFolder()));
  EXPECT_FALSE(CheckThunderModuleForEngine(baseLibrary, client.VersionFolder()));
  EXPECT_EQ(canary.Text(), "load 1\n");
}

}  // namespace
