// Unpacking a finished download and installing its top-level folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "fake_relay.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "relay_service/relay_install.h"
#include "relay_test_files.h"
#include "symbolic_link.h"
#include "util/unzip_to_folder.h"

namespace fs = std::filesystem;

namespace {

class RelayInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(installDir); }

  // An item as the service registers it.
  bool Install(const fs::path& archive) {
    item.savePath = Wide(archive);
    // The folder is passed with its trailing separator, the form in which the service stores it.
    item.installDir = Wide(installDir) + u"/";
    // Codes pile up over several Install calls in one test, so a check of the exact list belongs
    // right after the first call.
    return UnpackAndInstall(item, [this](std::int32_t code) { codes.push_back(code); });
  }
  bool NoUnpackFolderLeft() const {
    for (const std::string& name : Listing(installDir)) {
      // rfind with start position 0 matches only at the beginning of the name, so this is a prefix
      // test for the "t_" that MakeUnpackDir puts in front.
      if (name.rfind("t_", 0) == 0) return false;
    }
    return true;
  }

  CTempFolder temp;
  // Initialised from temp, which must therefore stay declared above it.
  fs::path installDir = temp.Path() / "install";
  CRelayItemNormal item;
  std::vector<std::int32_t> codes;
};

TEST_F(RelayInstallTest, TopLevelFolderIsInstalledOverTheOldOneAndTheRestIsLeft) {
  WriteFile(installDir / "G" / "a.txt", "old");
  // The old file is made read-only to show that installing replaces it all the same.
  fs::permissions(installDir / "G" / "a.txt", fs::perms::owner_read);
  WriteFile(installDir / "G" / "keep.txt", "mine");
  const fs::path archive = temp.Path() / "package.zip";
  // The archive has one folder and one loose file at its top level; only the folder is to be
  // installed.
  WriteZip(archive, {{"G/", ""}, {"G/a.txt", "new a"}, {"G/sub/b.bin", "bee"}, {"top.txt", "t"}});

  ASSERT_TRUE(Install(archive));
  EXPECT_EQ(item.GetState(), RIS_INSTALLING);
  EXPECT_EQ(codes, std::vector<std::int32_t>{RELAY_NOTIFY_INSTALLING});
  EXPECT_EQ(ReadAll(installDir / "G" / "a.txt"), "new a");
  EXPECT_EQ(ReadAll(installDir / "G" / "sub" / "b.bin"), "bee");
  // Folders are merged: a file that the archive does not contain survives the install.
  EXPECT_EQ(ReadAll(installDir / "G" / "keep.txt"), "mine");
  EXPECT_FALSE(fs::exists(installDir / "top.txt"));
  // Only G remains, so the unpack folder has been removed as well.
  EXPECT_EQ(Listing(installDir), std::vector<std::string>{"G"});
}

TEST_F(RelayInstallTest, OnlyTheFirstListedTopLevelFolderIsInstalled) {
  const fs::path archive = temp.Path() / "two.zip";
  WriteZip(archive, {{"A/x.txt", "a"}, {"B/y.txt", "b"}});
  // Which one the listing returns first depends on the file system; learn it the same way.
  const fs::path probe = temp.Path() / "probe";
  // Unpacks the same archive into a separate folder and lists that, so the expectation follows the
  // file system's own order and not an assumed A before B.
  ASSERT_TRUE(UnzipToFolder(Wide(archive), Wide(probe) + u"/", [](const std::string&) {}));
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(Wide(probe), entries));
  ASSERT_EQ(entries.size(), 2u);
  const std::string first = fs::path(entries[0].name).string();

  ASSERT_TRUE(Install(archive));
  EXPECT_EQ(Listing(installDir), std::vector<std::string>{first});
}

TEST_F(RelayInstallTest, EntriesClimbingOutWriteNothingOutside) {
  const fs::path archive = temp.Path() / "evil.zip";
  // Three ways out: climbing from the top, climbing after first going down into G, and an absolute
  // path. The fourth entry is ordinary and must still arrive, so the bad ones do not fail the
  // install.
  WriteZip(archive, {{"../escaped.txt", "x"},
                     {"G/../../escaped2.txt", "x"},
                     {"/tmp/relay-absolute-escape.txt", "x"},
                     {"G/ok.txt", "fine"}});
  // Read after the archive is written, so that the archive itself is in both listings.
  const auto before = Listing(temp.Path());
  ASSERT_TRUE(Install(archive));
  EXPECT_EQ(Listing(temp.Path()), before);
  EXPECT_FALSE(fs::exists("/tmp/relay-absolute-escape.txt"));
  EXPECT_EQ(ReadAll(installDir / "G" / "ok.txt"), "fine");
  EXPECT_TRUE(NoUnpackFolderLeft());
}

TEST_F(RelayInstallTest, LinkAtTheTargetFolderIsReplacedNotWrittenThrough) {
  const fs::path outside = temp.Path() / "outside";
  fs::create_directories(outside);
  // Creating a link can be refused by the system; the test is then skipped, not failed.
  if (!test_support::MakeSymbolicLink(outside, installDir / "G")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  const fs::path archive = temp.Path() / "package.zip";
  WriteZip(archive, {{"G/a.txt", "a"}});
  ASSERT_TRUE(Install(archive));
  // Had the install followed the link, a.txt would be in here.
  EXPECT_TRUE(Listing(outside).empty());
  EXPECT_FALSE(fs::is_symlink(installDir / "G"));
  EXPECT_EQ(ReadAll(installDir / "G" / "a.txt"), "a");
}

TEST_F(RelayInstallTest, FailuresLeaveNothingOnDisk) {
  EXPECT_FALSE(Install(temp.Path() / "missing.zip"));
  // The installing notice goes out before the archive is opened, so even a missing archive
  // produces it. The failure is told by the return value alone, with no further code.
  EXPECT_EQ(codes, std::vector<std::int32_t>{RELAY_NOTIFY_INSTALLING});
  const fs::path notZip = temp.Path() / "not.zip";
  WriteFile(notZip, "this is not an archive");
  EXPECT_FALSE(Install(notZip));
  EXPECT_TRUE(Listing(installDir).empty());
}

TEST_F(RelayInstallTest, UnpackFoldersAreFreshEachTimeAndBounded) {
  const std::u16string sep(1, platform::PATH_SEPARATOR);
  const std::u16string base = sep + u"inst" + sep;
  // MakeUnpackDir only composes a name: the base folder does not exist, and the check for "/inst"
  // below shows that none is created.
  std::u16string first, second;
  ASSERT_TRUE(MakeUnpackDir(base, first));
  ASSERT_TRUE(MakeUnpackDir(base, second));
  EXPECT_NE(first, second);
  // "/inst/" + "t_" + 38-character GUID + separator.
  ASSERT_EQ(first.size(), 6u + 2u + 38u + 1u);
  EXPECT_EQ(first.substr(0, 8), base + u"t_");
  // The GUID follows the 6 characters of "/inst/" and the 2 of "t_", so its braces are at 8 and 8
  // + 37 = 45.
  EXPECT_EQ(first[8], u'{');
  EXPECT_EQ(first[45], u'}');
  EXPECT_EQ(first.back(), platform::PATH_SEPARATOR);
  EXPECT_FALSE(fs::exists("/inst"));

  std::u16string tooLong;
  // 217 letters and two slashes make 219 characters. The unpack name adds 2 + 38 + 1 = 41, which
  // gives 260, one above the limit of 259.
  const std::u16string longDir = u"/" + std::u16string(259 - 42, u'd') + u"/";
  EXPECT_FALSE(MakeUnpackDir(longDir, tooLong));
  // One letter fewer gives 218 + 41 = 259, which is still accepted.
  EXPECT_TRUE(MakeUnpackDir(longDir.substr(0, longDir.size() - 2) + u"/", tooLong));
}

TEST_F(RelayInstallTest, TooLongInstallFolderFailsBeforeUnpacking) {
  const fs::path archive = temp.Path() / "package.zip";
  WriteZip(archive, {{"G/a.txt", "a"}});
  item.savePath = Wide(archive);
  // The 250 letters and the 41 characters of the unpack name exceed 259 by themselves, wherever
  // the temporary folder is.
  item.installDir = Wide(installDir) + u"/" + std::u16string(250, u'x') + u"/";
  EXPECT_FALSE(UnpackAndInstall(item, [](std::int32_t) {}));
  // Not even the long-named folder has been created.
  EXPECT_TRUE(Listing(installDir).empty());
}

TEST(RelayInstallServiceTest, FinishedDownloadWithInstallFolderIsInstalledByTheService) {
  CTempFolder temp;
  const fs::path installDir = temp.Path() / "install";
  fs::create_directories(installDir);
  const fs::path archive = temp.Path() / "package.zip";
  WriteZip(archive, {{"G/a.txt", "a"}});
  CFakeRelay fake;
  CNotifyLog log;
  CRelaySvrNormal service(fake.Binder(), TEST_CYCLE_MS);
  // The install folder is given without a trailing separator here; the service adds it when it
  // stores the item.
  const std::uint32_t good =
      service.AddItem(u"http://x/p.zip", Wide(archive).c_str(), log.Callback(), 0,
                      Wide(installDir).c_str());
  const std::uint32_t missing =
      service.AddItem(u"http://x/q.zip", temp.Wide("missing.zip").c_str(), log.Callback(), 0,
                      Wide(installDir).c_str());
  // Both items must be running before the test fires their completion events, since the task
  // handles are read from them.
  ASSERT_TRUE(WaitForItemState(service, fake, good, RIS_RUNNING));
  ASSERT_TRUE(WaitForItemState(service, fake, missing, RIS_RUNNING));
  CRelayItemNormal* goodItem = nullptr;
  CRelayItemNormal* missingItem = nullptr;
  ASSERT_TRUE(service.FindItem(good, &goodItem));
  ASSERT_TRUE(service.FindItem(missing, &missingItem));
  fake.Fire(RELAY_EVENT_COMPLETE, goodItem->taskHandle);
  // The fake reports completion although no archive was ever saved for this item, so the download
  // counts as complete and the unpacking fails.
  fake.Fire(RELAY_EVENT_COMPLETE, missingItem->taskHandle);
  // The state is read only after the closing notice has arrived.
  ASSERT_TRUE(log.WaitFor(good, RELAY_NOTIFY_INSTALLED));
  ASSERT_TRUE(log.WaitFor(missing, RELAY_NOTIFY_INSTALL_FAILED));
  EXPECT_EQ(goodItem->GetState(), RIS_INSTALLED);
  EXPECT_EQ(missingItem->GetState(), RIS_INSTALL_FAILED);
  const std::vector<std::int32_t> expected = {RELAY_NOTIFY_COMPLETE, RELAY_NOTIFY_INSTALLING,
                                              RELAY_NOTIFY_INSTALLED};
  auto codes = log.Codes(good);
  // How many progress notices arrive depends on timing, so they are dropped before the order of
  // the others is compared.
  codes.erase(std::remove(codes.begin(), codes.end(), RELAY_NOTIFY_PROGRESS), codes.end());
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(ReadAll(installDir / "G" / "a.txt"), "a");
  EXPECT_EQ(Listing(installDir), std::vector<std::string>{"G"});
  // The item pointers obtained above are not used past this point.
  service.Shutdown();
}

}  // namespace
