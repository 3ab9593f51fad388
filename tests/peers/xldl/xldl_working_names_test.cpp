// What someone who can write the save folder may plant at the names a Thunder SDK task uses: a
// FIFO, a link, another user's file. The task must fail at once with a reason where it would
// have to open what is there, never block in an open, never write through a link, and the SDK
// must go on serving the next task.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fifo_guard.h"
#include "sdk_test_support.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "test_content.h"
#include "test_server.h"
#include "test_system.h"
#include "tuning.h"

namespace {

namespace fs = std::filesystem;
using test_support::ON_WINDOWS;

enum class Plant { FIFO, LINK, OTHER_USERS_FILE };

struct PlantedName {
  const char* name;
  const char* suffix;  // appended to the save path
  Plant plant;
  // Empty: the task completes (it replaces the name by a rename, never opens it). Otherwise the
  // reason, "%s" standing for the planted path.
  const char* reason;
};

// Another user's file gets the system's own word for the same refusal.
constexpr const char* NOT_REGULAR = "not a regular file: %s";
constexpr const char* LINK_REFUSED = "a symbolic link, which is not accepted here: %s";
constexpr const char* OTHER_USERS = "cannot write %s (permission denied)";

const PlantedName PLANTED[] = {
    {"a FIFO at the working file", ".td", Plant::FIFO, NOT_REGULAR},
    {"a FIFO at the side file", ".td.cfg", Plant::FIFO, NOT_REGULAR},
    {"a FIFO at the side file's temporary name", ".td.cfg.tmp", Plant::FIFO, ""},
    {"a FIFO at the save path", "", Plant::FIFO, ""},
    {"a link at the working file", ".td", Plant::LINK, LINK_REFUSED},
    {"a link at the side file", ".td.cfg", Plant::LINK, LINK_REFUSED},
    {"a link at the side file's temporary name", ".td.cfg.tmp", Plant::LINK, ""},
    {"another user's working file", ".td", Plant::OTHER_USERS_FILE, OTHER_USERS},
    {"another user's side file", ".td.cfg", Plant::OTHER_USERS_FILE, OTHER_USERS},
};

std::string Expand(const char* format, const std::string& path) {
  std::string text = format;
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

class WorkingNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xldl::Tuning& tuning = xldl::GetTuning();
    tuning.backoffFirstMs = 20;
    tuning.backoffMaxMs = 100;
    tuning.stallSeconds = 1;
    tuning.connectTimeoutSeconds = 2;
    ASSERT_EQ(XL_Init(), 1);
    ServedFile file;
    file.content = content;
    file.etag = "\"v1\"";
    server.Serve("/f", file);
  }
  void TearDown() override { XL_UnInit(); }

  // A folder where everyone may add names, as /tmp: sticky and world-writable. Windows has no
  // such mode; there every link at a working name is refused, so its own folder does.
  fs::path SharedFolder() {
    const fs::path shared = temp.Path() / "shared";
    fs::create_directory(shared);
#ifndef _WIN32
    EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
#endif
    return shared;
  }

  std::string SavePathIn(const fs::path& where, const std::string& name) const {
    return (where / name).make_preferred().string();
  }

  XlTaskInfoEx Run(const std::string& savePath) {
    const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(XL_StartTask(handle), 1);
    XlTaskInfoEx info = WaitUntilAtRest(handle, std::chrono::seconds(10));
    lastReason = FailReasonOf(handle);
    XL_DeleteTask(handle);
    return info;
  }

  const std::string content = MakeContent(200 * 1024, 41);
  test_support::CTempFolder temp{"xldl_names_"};
  CTestServer server;
  std::string lastReason;
};

TEST_F(WorkingNamesTest, WhatIsPlantedAtATasksNamesFailsItAtOnceOrIsReplacedUnopened) {
  int index = 0;
  for (const PlantedName& c : PLANTED) {
    SCOPED_TRACE(c.name);
    // A link or another user's file is refused where others can add names; a FIFO anywhere.
    const fs::path where = c.plant == Plant::FIFO ? temp.Path() : SharedFolder();
    const std::string savePath = SavePathIn(where, "f" + std::to_string(index++));
    const std::string planted = savePath + c.suffix;
    const fs::path victim = temp.Path() / ("victim" + std::to_string(index));
    std::ofstream(victim) << "not the download's";
    std::unique_ptr<fixture::CFifoGuard> fifo;
    switch (c.plant) {
      case Plant::FIFO:
        fifo = std::make_unique<fixture::CFifoGuard>(planted);
        if (!fifo->Made()) {
          std::printf("[ skipped ] %s: this system has no FIFOs in its file system\n", c.name);
          continue;
        }
        break;
      case Plant::LINK:
        if (!test_support::MakeSymbolicLink(victim, planted)) {
          std::printf("[ skipped ] %s: %s\n", c.name, test_support::SYMBOLIC_LINK_REFUSED);
          continue;
        }
        break;
      case Plant::OTHER_USERS_FILE:
#ifdef _WIN32
        std::printf("[ skipped ] %s: Windows has no sticky folders, who may write a file is its "
                    "ACL's say\n", c.name);
        continue;
#else
        std::ofstream(planted) << "planted";
        if (::chown(planted.c_str(), 65534, 65534) != 0) {
          std::printf("[ skipped ] %s: only root can give a file to another user\n", c.name);
          continue;
        }
        break;
#endif
    }

    const XlTaskInfoEx info = Run(savePath);
    if (*c.reason == '\0') {
      EXPECT_EQ(info.state, XL_STATE_COMPLETE) << lastReason;
      EXPECT_TRUE(ReadAll(savePath) == content);
    } else {
      EXPECT_EQ(info.state, XL_STATE_FAILED);
      EXPECT_EQ(info.errorCode, XL_ERROR_FILE);
      EXPECT_EQ(lastReason, Expand(c.reason, planted));
      EXPECT_FALSE(fs::exists(savePath)) << "a failed task left a file at the save path";
    }
    if (fifo) {
      EXPECT_FALSE(fifo->HadToRelease()) << "an open blocked on the FIFO";
    }
    EXPECT_TRUE(ReadAll(victim) == "not the download's") << "written through a link";
  }
  // The SDK still serves a task of another path.
  const std::string next = SavePathIn(temp.Path(), "next");
  EXPECT_EQ(Run(next).state, XL_STATE_COMPLETE) << lastReason;
  EXPECT_TRUE(ReadAll(next) == content);
}

}  // namespace
