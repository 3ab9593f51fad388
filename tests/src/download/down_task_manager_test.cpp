#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fake_engine.h"
#include "immutable_flag.h"
#include "param_name.h"
#include "platform/code_page.h"
#include "platform/file_entry.h"
#include "read_all.h"
#include "temp_folder.h"
#include "test_system.h"

namespace fs = std::filesystem;

namespace {

class TaskManager : public ::testing::Test {
 protected:
  CFakeServices services;
  CDownTaskManager manager{services};
};

struct LinkCase {
  const char16_t* link;
  bool thunderAvailable;
  EngineKind expectedKind;  // -1: dropped
  const char16_t* expectedLink;
};

class LinkRouting : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkRouting, EngineChoiceAndCut) {
  const LinkCase& c = GetParam();
  CFakeServices services;
  services.thunderModuleOk = c.thunderAvailable;
  CDownTaskManager manager(services);
  manager.StartDownload(u"t", c.link, u"/tmp/x");
  if (c.expectedKind < 0) {
    EXPECT_TRUE(manager.GetTasks().empty());
    EXPECT_FALSE(manager.IsPollTimerArmed());
    return;
  }
  ASSERT_EQ(manager.GetTasks().size(), 1u);
  const DownTask& task = manager.GetTasks().at(u"t");
  EXPECT_EQ(task.engineKind, c.expectedKind);
  EXPECT_EQ(task.url, c.expectedLink);
  EXPECT_TRUE(manager.IsPollTimerArmed());
  CFakeEngine& engine = c.expectedKind == ENGINE_THUNDER ? services.thunder : services.p2p;
  ASSERT_EQ(engine.created.size(), 1u);
  EXPECT_EQ(engine.created[0], c.expectedLink);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkRouting,
    ::testing::Values(
        LinkCase{u"http://h/f", true, ENGINE_THUNDER, u"http://h/f"},
        LinkCase{u"relay://k=1|http://h/f", true, ENGINE_THUNDER, u"http://h/f"},
        LinkCase{u"relay://k=1|http://h/f", false, ENGINE_P2P, u"relay://k=1|http://h/f"},
        // A web link is fetched from its own address, whatever address its query carries.
        LinkCase{u"https://a/?u=http://b/f", true, ENGINE_THUNDER, u"https://a/?u=http://b/f"},
        LinkCase{u"http://a/f?next=https://b", true, ENGINE_THUNDER, u"http://a/f?next=https://b"},
        LinkCase{u"relay://k=1|https://h/f?m=http://e/x", true, ENGINE_THUNDER,
                 u"https://h/f?m=http://e/x"},
        LinkCase{u"relay://k=1|https://h/f", false, ENGINE_P2P, u"relay://k=1|https://h/f"},
        LinkCase{u"https://a/f", true, ENGINE_THUNDER, u"https://a/f"},
        LinkCase{u"thunder://QUFodHRwOi8vaC9mWlo=", true, ENGINE_THUNDER,
                 u"thunder://QUFodHRwOi8vaC9mWlo="},
        LinkCase{u"thunder://QUFodHRwOi8vaC9mWlo=", false, -1, u""},
        LinkCase{u"HTTP://h/f", true, -1, u""},
        LinkCase{u"relay://x", true, ENGINE_P2P, u"relay://x"},
        LinkCase{u"ftp://h/f", true, -1, u""}),
    [](const auto& info) {
      return test_names::Identifier(info.param.link) + (info.param.thunderAvailable ? "" : "_WithoutThunder");
    });

TEST_F(TaskManager, ModuleIsCheckedOnEveryAttemptUntilTheEngineExists) {
  services.thunderModuleOk = false;
  manager.StartDownload(u"a", u"http://h/a", u"/tmp/a");
  manager.StartDownload(u"b", u"http://h/b", u"/tmp/b");
  EXPECT_EQ(services.moduleChecks, 2);
  EXPECT_EQ(services.engineCreations[ENGINE_THUNDER], 0);
  services.thunderModuleOk = true;
  manager.StartDownload(u"c", u"http://h/c", u"/tmp/c");
  manager.StartDownload(u"d", u"http://h/d", u"/tmp/d");
  EXPECT_EQ(services.moduleChecks, 3);
  EXPECT_EQ(services.engineCreations[ENGINE_THUNDER], 1);
  EXPECT_EQ(manager.GetTasks().at(u"a").engineKind, ENGINE_P2P);
  EXPECT_EQ(manager.GetTasks().at(u"d").engineKind, ENGINE_THUNDER);
}

TEST_F(TaskManager, AFailedInitLeavesNoEngineAndTheNextStartTriesAgain) {
  services.thunder.initResult = 0;
  manager.StartDownload(u"a", u"thunder://x", u"/tmp/a");
  EXPECT_TRUE(manager.GetTasks().empty());
  services.thunder.initResult = 1;
  manager.StartDownload(u"a", u"thunder://x", u"/tmp/a");
  EXPECT_EQ(services.engineCreations[ENGINE_THUNDER], 2);
  EXPECT_EQ(manager.GetTasks().size(), 1u);
}

TEST_F(TaskManager, StartingAKnownIdRestartsItWithItsStoredLink) {
  manager.StartDownload(u"t", u"http://h/1", u"/tmp/1");
  manager.StartDownload(u"t", u"http://h/2", u"/tmp/2");
  EXPECT_EQ(manager.GetTasks().size(), 1u);
  EXPECT_EQ(manager.GetTasks().at(u"t").url, u"http://h/1");
  EXPECT_EQ(services.thunder.calls, (std::vector<std::string>{"Create 1", "Start 1"}));
}

TEST_F(TaskManager, SpeedLimitsDefaultAndReachALaterThunderEngine) {
  manager.SetSpeedLimit(0, 0);
  EXPECT_EQ(manager.GetDownloadLimit(), 1048576);
  EXPECT_EQ(manager.GetUploadLimit(), 1048576);
  manager.SetSpeedLimit(500, -3);
  EXPECT_EQ(manager.GetDownloadLimit(), 500);
  EXPECT_EQ(manager.GetUploadLimit(), -3);
  manager.StartDownload(u"r", u"relay://x", u"/tmp/r");
  manager.StartDownload(u"t", u"http://h/f", u"/tmp/f");
  EXPECT_EQ(services.thunder.calls,
            (std::vector<std::string>{"Down 500", "Up -3 -3", "Create 1"}));
  // The peer-to-peer engine never gets a limit.
  manager.SetSpeedLimit(7, 8);
  EXPECT_EQ(services.p2p.calls, (std::vector<std::string>{"Create 1"}));
  EXPECT_EQ(services.thunder.calls.back(), "Up 8 8");
}

TEST_F(TaskManager, ReportingRulesPerStatus) {
  manager.StartDownload(u"t", u"http://h/f", u"/tmp/f");
  CFakeEngine& e = services.thunder;
  e.SetState(1, TS_WAITING);
  manager.PollTasks();
  EXPECT_TRUE(services.reports.empty());  // waiting tasks are never reported
  e.SetState(1, TS_DOWNLOADING, 100, 10);
  manager.PollTasks();
  manager.PollTasks();
  EXPECT_EQ(services.reports.size(), 2u);  // every poll while downloading
  e.SetState(1, TS_STOPPED, 100, 50);
  manager.StopDownload(u"t");  // reported at once by the stop's own poll
  manager.PollTasks();
  manager.PollTasks();
  EXPECT_EQ(services.reports.size(), 3u);
  EXPECT_EQ(services.reports.back().status, TS_STOPPED);
  EXPECT_EQ(services.reports.back().taskId, u"t");
  EXPECT_EQ(services.reports.back().savePath, u"/tmp/f");
  e.SetState(1, TS_DOWNLOADING, 100, 60);
  manager.ResumeDownload(u"t");
  manager.PollTasks();
  EXPECT_EQ(services.reports.size(), 4u);
  // A query that fails skips the task for that poll.
  e.states.clear();
  manager.PollTasks();
  EXPECT_EQ(services.reports.size(), 4u);
  EXPECT_EQ(manager.GetTasks().size(), 1u);
}

// An engine's word that a task ended brings that task's report at once, the same single report
// the poll would have posted, and a finished or failed task leaves the table with it (a start of
// the same id then makes a new task); a task still running, an unknown handle or another
// engine's handle posts nothing.
TEST_F(TaskManager, AnEndedTaskIsReportedAtOnceAndOnlyOnce) {
  manager.StartDownload(u"t", u"http://h/f", u"/tmp/f");
  manager.StartDownload(u"r", u"relay://x", u"/tmp/r");
  CFakeEngine& e = services.thunder;
  e.SetState(1, TS_DOWNLOADING, 100, 10);
  services.p2p.SetState(1, TS_DOWNLOADING, 100, 10);
  manager.PollEndedTask(ENGINE_THUNDER, 1);
  EXPECT_TRUE(services.reports.empty());
  e.SetState(1, TS_FINISHED, 100, 100);
  manager.PollEndedTask(ENGINE_THUNDER, 2);
  manager.PollEndedTask(ENGINE_THUNDER, 0);
  EXPECT_TRUE(services.reports.empty());
  manager.PollEndedTask(ENGINE_THUNDER, 1);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0].taskId, u"t");
  EXPECT_EQ(services.reports[0].status, TS_FINISHED);
  EXPECT_EQ(manager.GetTasks().count(u"t"), 0u);
  manager.PollEndedTask(ENGINE_THUNDER, 1);
  manager.PollTasks();
  // The relay task's one report from the poll; none more for the finished one.
  ASSERT_EQ(services.reports.size(), 2u);
  EXPECT_EQ(services.reports[1].taskId, u"r");
  manager.StartDownload(u"t", u"http://h/f", u"/tmp/f");
  EXPECT_EQ(services.thunder.calls.back(), "Create 2");
  // A stopped task: once, however often it is told.
  services.p2p.SetState(1, TS_STOPPED, 100, 50);
  manager.PollEndedTask(ENGINE_P2P, 1);
  manager.PollEndedTask(ENGINE_P2P, 1);
  manager.PollTasks();
  ASSERT_EQ(services.reports.size(), 3u);
  EXPECT_EQ(services.reports[2].status, TS_STOPPED);
}

TEST_F(TaskManager, AFailedTaskIsReportedOnceAndGone) {
  manager.StartDownload(u"t", u"relay://x", u"/tmp/f");
  services.p2p.SetState(1, TS_FAILED, 100, 10);
  manager.PollTasks();
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0].status, TS_FAILED);
  EXPECT_TRUE(manager.GetTasks().empty());
  manager.StopDownload(u"t");
  manager.ResumeDownload(u"t");
  manager.DeleteDownload(u"t");
  EXPECT_EQ(services.p2p.calls, (std::vector<std::string>{"Create 1"}));
  EXPECT_EQ(services.reports.size(), 1u);
}

TEST_F(TaskManager, AFailedTaskSendsItsReasonJustBeforeItsOneReport) {
  manager.StartDownload(u"a", u"http://h/a", u"/tmp/a");
  manager.StartDownload(u"b", u"http://h/b", u"/tmp/b");
  manager.StartDownload(u"c", u"http://h/c", u"/tmp/c");
  CFakeEngine& e = services.thunder;
  e.SetState(1, TS_FAILED, 100, 10);
  e.states[1].failReason = u"HTTP 404 Not Found";
  e.SetState(2, TS_FAILED, 100, 10);  // the engine cannot say why
  e.SetState(3, TS_DOWNLOADING, 100, 10);
  e.states[3].failReason = u"left over from an earlier attempt";
  manager.PollTasks();
  manager.PollTasks();
  EXPECT_EQ(services.posts, (std::vector<std::string>{"reason a: HTTP 404 Not Found",
                                                      "report a 2", "report b 2", "report c 3",
                                                      "report c 3"}));
}

TEST(TaskManagerStart, AStartNoEngineCanRunSaysWhyAndLeavesNoTask) {
  struct Case {
    const char* name;
    const char16_t* link;
    bool thunderModule;
    std::int32_t p2pInit;
    const char* reason;
  };
  const Case cases[] = {
      {"no kind takes it", u"ftp://h/f", true, 1, "no download engine takes this link"},
      {"thunder only, missing", u"thunder://x", false, 1,
       "no engine could start the link (Thunder engine not available)"},
      {"relay only, failing", u"relay://x", true, 0,
       "no engine could start the link (peer-to-peer engine not available)"},
      {"web link, both failing", u"http://h/f", false, 0,
       "no engine could start the link (Thunder and peer-to-peer engines not available)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeServices services;
    services.thunderModuleOk = c.thunderModule;
    services.p2p.initResult = c.p2pInit;
    CDownTaskManager manager(services);
    manager.StartDownload(u"t", c.link, u"/tmp/t");
    EXPECT_TRUE(manager.GetTasks().empty());
    EXPECT_EQ(services.posts, (std::vector<std::string>{std::string("reason t: ") + c.reason}));
  }
}

TEST_F(TaskManager, ATaskTheEngineCannotCreateStaysAndSaysWhy) {
  services.thunder.createResult = 0;
  services.p2p.createResult = 0;
  manager.StartDownload(u"a", u"http://h/a", u"/tmp/a");
  manager.StartDownload(u"b", u"relay://b", u"/tmp/b");
  EXPECT_EQ(manager.GetTasks().size(), 2u);
  EXPECT_EQ(services.posts,
            (std::vector<std::string>{"reason a: the Thunder engine could not start the task",
                                      "reason b: the peer-to-peer engine could not start the task"}));
}

TEST_F(TaskManager, UnknownIdsDoNothing) {
  manager.StopDownload(u"never");
  manager.ResumeDownload(u"never");
  manager.DeleteDownload(u"never");
  EXPECT_TRUE(services.reports.empty());
  EXPECT_TRUE(services.engineCreations.empty());
}

TEST_F(TaskManager, DeleteForgetsWithoutReport) {
  manager.StartDownload(u"t", u"http://h/f", u"/tmp/f");
  services.thunder.SetState(1, TS_FINISHED, 10, 10);
  manager.StopDownload(u"t");  // reported finished, still in the table until the next tick
  manager.DeleteDownload(u"t");
  EXPECT_EQ(services.reports.size(), 1u);
  EXPECT_TRUE(manager.GetTasks().empty());
  EXPECT_EQ(services.thunder.calls.back(), "Delete 1 1");
}

class CompleteByRename : public TaskManager {
 protected:
  void SetUp() override {
    temp = std::make_unique<test_support::CTempFolder>("nuvo-rename-");
    dir = temp->Path();
    save = dir / "game.zip";
  }
  void TearDown() override { temp.reset(); }
  std::u16string Save() { return platform::Utf8ToWide(save.string()); }
  std::unique_ptr<test_support::CTempFolder> temp;
  fs::path dir;
  fs::path save;
};

TEST_F(CompleteByRename, FailedWithAllBytesEndsFinishedWithTheFileInPlace) {
  std::ofstream(save.string() + ".td") << std::string(1000, 'c');
  manager.StartDownload(u"t", u"http://h/f", Save());
  services.thunder.SetState(1, TS_FAILED, 1000, 1000);
  manager.PollTasks();
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0].status, TS_FINISHED);
  EXPECT_TRUE(fs::exists(save));
  EXPECT_FALSE(fs::exists(save.string() + ".td"));
  EXPECT_TRUE(manager.GetTasks().empty());
}

TEST_F(CompleteByRename, UnknownSizeOrMissingWorkingFileStaysFailed) {
  manager.StartDownload(u"a", u"http://h/a", Save());
  services.thunder.SetState(1, TS_FAILED, 0, 0);
  manager.StartDownload(u"b", u"http://h/b", Save() + u".b");
  services.thunder.SetState(2, TS_FAILED, 1000, 1000);  // no .td file to move
  manager.PollTasks();
  ASSERT_EQ(services.reports.size(), 2u);
  EXPECT_EQ(services.reports[0].status, TS_FAILED);
  EXPECT_EQ(services.reports[1].status, TS_FAILED);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using test_support::ReadAll;

using test_support::SetImmutable;

// The size the worker sees at a path.
std::int64_t FileSizeOf(const fs::path& path) {
  platform::FileEntryInfo info;
  return platform::GetFileEntryInfo(platform::Utf8ToWide(path.string()), info) ? info.size : -1;
}

// Hands a file to the unprivileged user "nobody" (the suites run as root on Linux).
bool GiveToNobody(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  constexpr uid_t NOBODY = 65534;
  return ::chown(path.c_str(), NOBODY, NOBODY) == 0;
#endif
}

// A save path that is not the download: the task fails, and neither the engine's bytes nor what
// sits at the save path is touched.
struct RefusedSave {
  const char* name;
  std::u16string savePath;  // as the client gave it
  fs::path workingFile;     // where the engine left the bytes; empty: nowhere
  fs::path occupant;        // what already sits at the save path
  std::function<void()> arrange;
};

class RefusedCompletion : public CompleteByRename {
 protected:
  void ExpectFailedAndKept(const RefusedSave& c) {
    c.arrange();
    if (!c.workingFile.empty()) WriteFile(c.workingFile, download);
    const std::string before = fs::is_regular_file(c.occupant) ? ReadAll(c.occupant) : "";
    services.reports.clear();
    manager.StartDownload(platform::Utf8ToWide(c.name), u"http://h/f", c.savePath);
    services.thunder.SetState(handle++, TS_FAILED, 1000, 1000);
    manager.PollTasks();
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_EQ(services.reports[0].status, TS_FAILED);
    EXPECT_FALSE(services.reports[0].failReason.empty());
    if (!c.workingFile.empty()) {
      EXPECT_EQ(ReadAll(c.workingFile), download);
    }
    if (fs::is_regular_file(c.occupant)) {
      EXPECT_EQ(ReadAll(c.occupant), before);
    }
    EXPECT_TRUE(manager.GetTasks().empty());
  }
  const std::string download = std::string(1000, 'd');
  EngineTaskHandle handle = 1;
};

TEST_F(RefusedCompletion, ASavePathThatIsNotTheDownloadFailsAndKeepsTheWorkingFile) {
  const fs::path folder = dir / "folder";
  const RefusedSave cases[] = {
      {"an existing folder", Save(), save.string() + ".td", save,
       [&] { fs::create_directory(save); }},
      // The engine's folded name: "folder/." was written as "folder.td" beside the folder.
      {"folder/.", platform::Utf8ToWide(folder.string() + "/."), folder.string() + ".td", folder,
       [&] { fs::create_directory(folder); }},
      {"a path ending in a separator", platform::Utf8ToWide(folder.string() + "/"),
       folder.string() + ".td", folder, [&] { fs::create_directory(folder); }},
      {"an immutable old file", Save(), save.string() + ".td", save,
       [&] {
         WriteFile(save, std::string(1000, 'o'));
         if (!SetImmutable(save, true)) std::printf("no immutable attribute here: a plain old file\n");
       }},
  };
  for (const RefusedSave& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailedAndKept(c);
    if (&c == cases && !services.reports.empty()) {
      // Both paths, then the system's own words for an occupied target.
      const std::u16string& reason = services.reports[0].failReason;
      const std::u16string paths = u"cannot move " + Save() + u".td to " + Save() + u" (";
      EXPECT_EQ(reason.substr(0, paths.size()), paths) << platform::WideToUtf8(reason);
      EXPECT_NE(reason.find(u"exists", paths.size()), std::u16string::npos)
          << platform::WideToUtf8(reason);
    }
    SetImmutable(save, false);
    fs::remove_all(save);
  }
  // The engine's own reason is kept; the worker's stands in only when the engine gave none.
  fs::create_directory(save);
  WriteFile(save.string() + ".td", download);
  services.reports.clear();
  manager.StartDownload(u"with reason", u"http://h/f", Save());
  services.thunder.SetState(handle, TS_FAILED, 1000, 1000);
  services.thunder.states[handle].failReason = u"cannot move x.td to x (is a directory)";
  manager.PollTasks();
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0].failReason, u"cannot move x.td to x (is a directory)");
}

TEST_F(RefusedCompletion, AnotherUsersFileInAStickyFolderIsNotTheDownload) {
  if (test_support::ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no sticky folders: who may replace a file is its ACL's say";
  }
  const fs::path sticky = dir / "shared";
  const auto othersFile = [&](const char* name) {
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    WriteFile(sticky / name, std::string(1000, 'o'));
    ASSERT_TRUE(GiveToNobody(sticky / name));
  };
  const RefusedSave cases[] = {
      {"another user's file in a sticky folder", platform::Utf8ToWide((sticky / "f").string()),
       sticky / "f.td", sticky / "f", [&] { othersFile("f"); }},
      // The engine never moved the bytes; another user's file of the same size is not them.
      {"another user's file of the download's size and no working file",
       platform::Utf8ToWide((sticky / "g").string()), fs::path(), sticky / "g",
       [&] { othersFile("g"); }},
  };
  for (const RefusedSave& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailedAndKept(c);
  }
}

TEST_F(CompleteByRename, OnlyTheWholeDownloadCountsAsFinished) {
  struct Case {
    const char* name;
    std::function<std::int64_t(const fs::path&)> arrange;  // the size the engine reports
    std::int32_t expected;
  };
  const Case cases[] = {
      // No working file: the engine already moved the bytes to the save path.
      {"moved by the engine",
       [](const fs::path& p) { WriteFile(p, std::string(1000, 'd')); return 1000; }, TS_FINISHED},
      {"a file of another size at the save path",
       [](const fs::path& p) { WriteFile(p, std::string(999, 'd')); return 1000; }, TS_FAILED},
      {"a folder at the save path, of the reported size",
       [](const fs::path& p) {
         fs::create_directory(p);
         // Windows gives a folder no size, and a size of 0 is never complete: any size there.
         const std::int64_t size = FileSizeOf(p);
         return size > 0 ? size : 1000;
       },
       TS_FAILED},
      {"a working file short of the download",
       [](const fs::path& p) { WriteFile(p.string() + ".td", std::string(999, 'd')); return 1000; },
       TS_FAILED},
  };
  EngineTaskHandle handle = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    const std::int64_t size = c.arrange(path);
    services.reports.clear();
    manager.StartDownload(platform::Utf8ToWide(c.name), u"http://h/f",
                          platform::Utf8ToWide(path.string()));
    services.thunder.SetState(handle++, TS_FAILED, size, size);
    manager.PollTasks();
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_EQ(services.reports[0].status, c.expected);
    EXPECT_EQ(services.reports[0].failReason.empty(), c.expected == TS_FINISHED);
  }
  EXPECT_EQ(fs::file_size(dir / "a working file short of the download.td"), 999u);
}

TEST_F(CompleteByRename, OnlyThunderTasksAreCompletedAndTheTaskIsStoppedBeforeTheMove) {
  // The engine's stop sees whether the bytes were still in the working file.
  class CStopWatchingEngine : public CFakeEngine {
   public:
    std::int32_t StopTask(EngineTaskHandle h) override {
      workingFileAtStop = fs::exists(workingFile);
      return CFakeEngine::StopTask(h);
    }
    fs::path workingFile;
    bool workingFileAtStop = false;
  };
  class CServices : public CFakeServices {
   public:
    EnginePtr CreateEngine(EngineKind kind) override {
      if (kind != ENGINE_THUNDER) return CFakeServices::CreateEngine(kind);
      ++engineCreations[kind];
      return EnginePtr(&watching, [](CDownloadEngine*) {});
    }
    CStopWatchingEngine watching;
  } watchingServices;
  CDownTaskManager watchedManager(watchingServices);
  const std::string td = save.string() + ".td";
  watchingServices.watching.workingFile = td;
  WriteFile(td, std::string(1000, 'd'));
  // A peer-to-peer task keeps its data in the target file itself: nothing to move, no stop.
  watchedManager.StartDownload(u"p", u"relay://x", Save());
  watchingServices.p2p.SetState(1, TS_FAILED, 1000, 1000);
  watchedManager.PollTasks();
  ASSERT_EQ(watchingServices.reports.size(), 1u);
  EXPECT_EQ(watchingServices.reports[0].status, TS_FAILED);
  EXPECT_EQ(watchingServices.p2p.calls, (std::vector<std::string>{"Create 1"}));
  EXPECT_TRUE(fs::exists(td));
  EXPECT_FALSE(fs::exists(save));

  watchedManager.StartDownload(u"t", u"http://h/f", Save());
  watchingServices.watching.SetState(1, TS_FAILED, 1000, 1000);
  watchedManager.PollTasks();
  ASSERT_EQ(watchingServices.reports.size(), 2u);
  EXPECT_EQ(watchingServices.reports[1].status, TS_FINISHED);
  EXPECT_EQ(watchingServices.watching.calls, (std::vector<std::string>{"Create 1", "Stop 1"}));
  EXPECT_TRUE(watchingServices.watching.workingFileAtStop);
  EXPECT_EQ(ReadAll(save), std::string(1000, 'd'));
}

TEST_F(TaskManager, InitializeFetchesOnlyWhenTheCheckFailsAndAlwaysAddsTheFirewallStep) {
  manager.Initialize();
  EXPECT_EQ(services.fetchRuns, 0);
  EXPECT_EQ(manager.GetModuleFetch(), nullptr);
  services.thunderModuleOk = false;
  manager.Initialize();
  EXPECT_EQ(services.fetchRuns, 1);
  ASSERT_NE(manager.GetModuleFetch(), nullptr);
  EXPECT_EQ(services.firewallSteps, 2);
  manager.Shutdown();
  EXPECT_EQ(manager.GetModuleFetch(), nullptr);
}

TEST_F(TaskManager, ThePollTimerIs101EverySecondArmedOnceAndKilledAtShutdown) {
  manager.StartDownload(u"x", u"ftp://h/f", u"/tmp/x");  // refused: arms nothing
  EXPECT_TRUE(services.timers.empty());
  manager.StartDownload(u"a", u"http://h/a", u"/tmp/a");
  manager.StartDownload(u"b", u"relay://b", u"/tmp/b");
  manager.Shutdown();
  EXPECT_EQ(services.timers, (std::vector<std::string>{"SetTimer 101 1000", "KillTimer 101"}));
}

TEST_F(TaskManager, ShutdownStopsThunderTasksAndReleasesBothEngines) {
  manager.StartDownload(u"a", u"http://h/a", u"/tmp/a");
  manager.StartDownload(u"b", u"relay://b", u"/tmp/b");
  manager.Shutdown();
  EXPECT_EQ(services.thunder.calls,
            (std::vector<std::string>{"Create 1", "Stop 1", "UnInit"}));
  EXPECT_EQ(services.p2p.calls, (std::vector<std::string>{"Create 1", "UnInit"}));
}

}  // namespace
