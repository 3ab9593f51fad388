// The completion on its own: which file it unpacks, which files it removes, and what it posts
// or signals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/event.h"
#include "platform/message_loop.h"
#include "platform/window.h"
#include "provision_test_support.h"
#include "thunder_module/module_archive_completion.h"

namespace {

using namespace provision_test;

// Calls OnModuleArchive directly with hand-made HttpInfo values, without any network. Its outcome
// shows in three places: the files in the target folder, the event in ModuleFetch, and the message
// queue of the window named there. An unpacked archive signals the event, a missing one posts the
// message, and a broken one does neither.
const PrivateFolders& folders = Folders();

class ModuleArchiveCompletion : public ::testing::Test {
 protected:
  // The temporary folder starts empty, so finding it empty after a call shows that the call left
  // nothing behind. Each test also gets a new event, because a signal left by another test would
  // hide a missing one.
  void SetUp() override {
    target = folders.root / "completion-target";
    fs::remove_all(target);
    fs::create_directories(target);
    fs::remove_all(folders.root / "tmp");
    fs::create_directories(folders.root / "tmp");
    fetch.event = std::make_shared<platform::CEvent>(false, false);
  }
  ModuleFetch fetch;
  fs::path target;
};

TEST_F(ModuleArchiveCompletion, AFilePathIsUsedAndNoFileIsDeleted) {
  const fs::path archive = folders.root / "given.cab";
  WriteAll(archive, MakeStoredCabinet({{"xldl.dll", "from the file"}}));
  const std::u16string path = U16(archive);
  AT::HttpInfo info;
  info.filePath = path.c_str();
  // Path and body are both set, with different contents, so the unpacked text shows which was
  // used: the path wins.
  const std::string other = MakeStoredCabinet({{"xldl.dll", "from memory"}});
  info.body = reinterpret_cast<const std::uint8_t*>(other.data());
  info.bodySize = static_cast<std::uint32_t>(other.size());
  OnModuleArchive(fetch, U16(target), info);
  EXPECT_EQ(ReadAll(target / "xldl.dll"), "from the file");
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(fs::is_empty(folders.root / "tmp"));
  // A zero timeout only polls, so the event must have been signalled before OnModuleArchive
  // returned.
  EXPECT_EQ(fetch.event->Wait(0), WAIT_OBJECT_0);
}

TEST_F(ModuleArchiveCompletion, ABodyGoesThroughOneTemporaryFileThatIsRemoved) {
  const std::string cab = MakeStoredCabinet({{"xldl.dll", "from memory"}});
  AT::HttpInfo info;
  info.body = reinterpret_cast<const std::uint8_t*>(cab.data());
  info.bodySize = static_cast<std::uint32_t>(cab.size());
  OnModuleArchive(fetch, U16(target), info);
  EXPECT_EQ(ReadAll(target / "xldl.dll"), "from memory");
  EXPECT_TRUE(fs::is_empty(folders.root / "tmp"));
  EXPECT_EQ(fetch.event->Wait(0), WAIT_OBJECT_0);
}

TEST_F(ModuleArchiveCompletion, NoArchivePostsTheMessageAgainAndABadOneDoesNothing) {
  platform::RegisterClass(u"ProvisionTestWindow", &platform::DefWindowProc);
  HWND window = platform::CreateWindowEx(0, u"ProvisionTestWindow", u"", 0, 0, 0, 1, 1,
                                         HWND_MESSAGE, nullptr);
  ASSERT_NE(window, nullptr);
  fetch.window = window;
  fetch.message = 0x1402;
  OnModuleArchive(fetch, U16(target), AT::HttpInfo{});
  platform::MSG message;
  // Taking the message off the queue matters for the second half, which expects to find no message
  // there.
  ASSERT_TRUE(platform::PeekMessage(&message, platform::PM_REMOVE));
  EXPECT_EQ(message.message, 0x1402u);
  EXPECT_EQ(fetch.event->Wait(0), WAIT_TIMEOUT);

  // Starts with a cabinet's four signature letters, so it has to be rejected for what follows
  // them. It still passes through a temporary file, which must be gone afterwards.
  const std::string bad = "MSCF but nothing else";
  AT::HttpInfo info;
  info.body = reinterpret_cast<const std::uint8_t*>(bad.data());
  info.bodySize = static_cast<std::uint32_t>(bad.size());
  OnModuleArchive(fetch, U16(target), info);
  EXPECT_FALSE(platform::PeekMessage(&message, platform::PM_REMOVE));
  EXPECT_EQ(fetch.event->Wait(0), WAIT_TIMEOUT);
  EXPECT_TRUE(fs::is_empty(folders.root / "tmp"));
  platform::DestroyWindow(window);
}

}  // namespace
