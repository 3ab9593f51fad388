// Finding, vetting and binding the library; the host's module check and its export number 1.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_module_check.h"
#include "platform/dynamic_library.h"
#include "relay_service/relay_loader.h"
#include "relay_test_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::u16string> g_checked;
std::int32_t g_answer = 1;

std::int32_t RecordingCheck(const char16_t* path) {
  g_checked.emplace_back(path);
  return g_answer;
}

class RelayLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_checked.clear();
    g_answer = 1;
    fs::create_directories(nuvo);
  }
  void PlaceLibrary(const fs::path& where) { fs::copy_file(RELAY_PEER_LIBRARY, where); }

  CTempFolder temp;
  fs::path nuvo = temp.Path() / "5.1.0.1000" / "Nuvo";
};

TEST_F(RelayLoaderTest, LibraryInTheNuvoFolderIsVettedAndLoaded) {
  PlaceLibrary(nuvo / "Relay.dll");
  PlaceLibrary(temp.Path() / "5.1.0.1000" / "Relay.dll");
  auto binding = FindAndBindRelay(Wide(nuvo), &RecordingCheck);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(g_checked, std::vector<std::u16string>{Wide(nuvo / "Relay.dll")});
  EXPECT_EQ(platform::GetModuleFileName(binding->module), Wide(nuvo / "Relay.dll"));
  EXPECT_NE(binding->PPStartTask, nullptr);
  binding->Unbind();
}

TEST_F(RelayLoaderTest, WithoutOneThereTheParentFolderPathIsCheckedUntested) {
  const fs::path parent = temp.Path() / "5.1.0.1000" / "Relay.dll";
  // Absent: still handed to the check, and the load then fails.
  EXPECT_EQ(FindAndBindRelay(Wide(nuvo), &RecordingCheck), nullptr);
  EXPECT_EQ(g_checked, std::vector<std::u16string>{Wide(parent)});
  PlaceLibrary(parent);
  auto binding = FindAndBindRelay(Wide(nuvo), &RecordingCheck);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(platform::GetModuleFileName(binding->module), Wide(parent));
  binding->Unbind();
}

TEST_F(RelayLoaderTest, NothingIsLoadedWithoutFolderCheckOrApproval) {
  PlaceLibrary(nuvo / "Relay.dll");
  EXPECT_EQ(FindAndBindRelay(temp.Wide("no-such-folder"), &RecordingCheck), nullptr);
  EXPECT_TRUE(g_checked.empty());
  EXPECT_EQ(FindAndBindRelay(Wide(nuvo), nullptr), nullptr);
  g_answer = 0;
  EXPECT_EQ(FindAndBindRelay(Wide(nuvo), &RecordingCheck), nullptr);
  EXPECT_EQ(platform::GetModuleHandle(Wide(nuvo / "Relay.dll")), nullptr);
}

TEST_F(RelayLoaderTest, UnloadableFileFailsWithTheLoadError) {
  WriteFile(nuvo / "Relay.dll", "not a library");
  std::string error;
  EXPECT_EQ(RelayBinding::Bind(Wide(nuvo / "Relay.dll"), error), nullptr);
  EXPECT_EQ(error, "can not load relay.dll");
  EXPECT_EQ(FindAndBindRelay(Wide(nuvo), &RecordingCheck), nullptr);
}

TEST(RelayBindingTest, EverySlotGetsTheExportOfItsName) {
  std::string error;
  auto binding = RelayBinding::Bind(Wide(RELAY_ALL_EXPORTS_LIBRARY), error);
  ASSERT_NE(binding, nullptr) << error;
  // The slots follow the module handle in table order, all of one pointer size; the optional
  // reason export comes after them.
  static_assert(sizeof(RelayBinding) == sizeof(void*) * (2 + RELAY_EXPORT_COUNT));
  const auto* slots = reinterpret_cast<void* const*>(&binding->PPInit);
  for (std::size_t i = 0; i < RELAY_EXPORT_COUNT; ++i) {
    ASSERT_NE(slots[i], nullptr) << RELAY_EXPORT_NAMES[i];
    const auto proc = reinterpret_cast<std::intptr_t (*)()>(slots[i]);
    EXPECT_EQ(proc(), static_cast<std::intptr_t>(i + 1)) << RELAY_EXPORT_NAMES[i];
  }
  // A build of the library from before the reason export still binds without it.
  EXPECT_EQ(binding->PPGetTaskFailReason, nullptr);
  binding->PPClose = nullptr;  // returns a value the worker's signature does not expect
  binding->Unbind();
}

TEST(RelayBindingTest, MissingExportsLeaveTheirSlotsEmpty) {
  std::string error;
  auto binding = RelayBinding::Bind(Wide(RELAY_PEER_LIBRARY), error);
  ASSERT_NE(binding, nullptr) << error;
  EXPECT_NE(binding->PPInit2, nullptr);
  EXPECT_NE(binding->PPQueryTask, nullptr);
  EXPECT_NE(binding->PPGetTaskFailReason, nullptr);
  EXPECT_EQ(binding->PPInit, nullptr);
  EXPECT_EQ(binding->GetTasks, nullptr);
  EXPECT_EQ(binding->P2SPSetOption, nullptr);
  binding->Unbind();
}

TEST(HostModuleCheckTest, ApprovesOnlyRegularFilesInsideTheClientFolder) {
  CTempFolder temp;
  const fs::path client = temp.Path() / "client";
  WriteFile(client / "5.1" / "Nuvo" / "Relay.dll", "x");
  WriteFile(temp.Path() / "outside.dll", "x");
  fs::create_symlink(temp.Path() / "outside.dll", client / "link-out.dll");
  fs::create_symlink(client / "5.1" / "Nuvo" / "Relay.dll", client / "link-in.dll");
  const struct {
    const char* name;
    std::u16string path;
    std::int32_t approved;
  } cases[] = {
      {"inside", Wide(client / "5.1" / "Nuvo" / "Relay.dll"), 1},
      {"inside through ..", Wide(client / "5.1" / "Nuvo" / ".." / "Nuvo" / "Relay.dll"), 1},
      {"link to inside", Wide(client / "link-in.dll"), 1},
      {"outside", Wide(temp.Path() / "outside.dll"), 0},
      {".. escape", Wide(client / "5.1" / ".." / ".." / "outside.dll"), 0},
      {"link out", Wide(client / "link-out.dll"), 0},
      {"folder", Wide(client / "5.1" / "Nuvo"), 0},
      {"missing", Wide(client / "5.1" / "Nuvo" / "Missing.dll"), 0},
      {"the folder itself", Wide(client), 0},
      {"relative", u"5.1/Nuvo/Relay.dll", 0},
      {"empty", u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckModulePathInFolder(Wide(client), c.path), c.approved) << c.name;
  }
  // A sibling whose name only starts like the client folder is outside it.
  WriteFile(temp.Path() / "client-evil" / "Relay.dll", "x");
  EXPECT_EQ(CheckModulePathInFolder(Wide(client), Wide(temp.Path() / "client-evil" / "Relay.dll")),
            0);
  EXPECT_EQ(NuvoHostModuleCheck(nullptr), 0);
}

TEST(HostModuleCheckTest, IsTheExecutablesExportNumberOne) {
  EXPECT_EQ(platform::GetExecutableExportByOrdinal(1),
            reinterpret_cast<void*>(&NuvoHostModuleCheck));
  EXPECT_EQ(platform::GetExecutableExportByOrdinal(2), nullptr);
}

}  // namespace
