// The Thunder SDK against real loopback servers, through its exported functions.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engines/thunder/xldl_api_table.h"
#include "engines/thunder/xunlei_engine.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/verified_image.h"
#include "canned_response_server.h"
#include "child_process.h"
#include "environment_override.h"
#include "immutable_flag.h"
#include "sdk_test_support.h"
#include "symbolic_link.h"
#include "test_content.h"
#include "test_server.h"
#include "test_system.h"
#include "temp_folder.h"
#include "tuning.h"
#include "xl_task.h"
#include "thunder_module/checked_thunder_sdk.h"
#ifdef _WIN32
// The test servers' headers bring <windows.h>: the seam's names are taken back from its macros.
#include "platform/sdk_macro_reset.h"
#endif


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ON_WINDOWS;

constexpr std::size_t MIB = 1024 * 1024;

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<test_support::CTempFolder>("xldl_test_");
    folder = temp->Path().string();
    xldl::Tuning& tuning = xldl::GetTuning();
    tuning.backoffFirstMs = 20;
    tuning.backoffMaxMs = 100;
    tuning.stallSeconds = 1;
    tuning.connectTimeoutSeconds = 2;
    ASSERT_EQ(XL_Init(), 1);
    XL_SetSpeedLimit(0);
  }
  void TearDown() override {
    XL_UnInit();
    XL_SetSpeedLimit(0);
    test_support::UnsetEnvironment("NUVO_XLDL_CA_FILE");
    temp.reset();
  }

  // folder/name with the system's separators, as the SDK names its files in its reasons.
  std::string PathOf(const std::string& name) const {
    std::string path = folder + "/" + name;
    if (ON_WINDOWS) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  // Downloads link to name and expects the file to arrive whole.
  void ExpectDownload(const std::string& link, const std::string& name, const std::string& content) {
    const std::string savePath = PathOf(name);
    const XlTaskHandle handle = CreateSdkTask(link, savePath);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(XL_StartTask(handle), 1);
    const XlTaskInfoEx info = WaitUntilAtRest(handle);
    ASSERT_EQ(info.state, XL_STATE_COMPLETE) << "error " << info.errorCode;
    EXPECT_EQ(info.totalSize, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(info.downloaded, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(info.progress, 1.0f);
    EXPECT_TRUE(ReadAll(savePath) == content) << "content differs";
    EXPECT_EQ(FileSize(savePath + ".td"), -1);
    EXPECT_EQ(FileSize(savePath + ".td.cfg"), -1);
  }

  std::unique_ptr<test_support::CTempFolder> temp;
  std::string folder;
};

ServedFile File(const std::string& content) {
  ServedFile file;
  file.content = content;
  file.etag = "\"v1\"";
  return file;
}

TEST_F(SdkTest, FileArrivesWholeAndTheWorkingFileExistsOnlyMeanwhile) {
  CTestServer server;
  const std::string content = MakeContent(3 * MIB + 123, 1);
  server.Serve("/f.bin", File(content));
  XL_SetSpeedLimit(6 * 1024);  // about half a second, to look at it while it runs
  const std::string savePath = PathOf("f.bin");
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f.bin"), savePath);
  EXPECT_EQ(QuerySdkTask(handle).state, XL_STATE_PENDING);
  ASSERT_EQ(XL_StartTask(handle), 1);
  const XlTaskInfoEx running = WaitUntilDownloaded(handle, 1);
  EXPECT_EQ(running.state, XL_STATE_RUNNING);
  EXPECT_EQ(running.totalSize, static_cast<std::int64_t>(content.size()));
  EXPECT_GE(FileSize(savePath + ".td"), 0);
  EXPECT_EQ(FileSize(savePath), -1);
  const XlTaskInfoEx done = WaitUntilAtRest(handle);
  ASSERT_EQ(done.state, XL_STATE_COMPLETE);
  EXPECT_EQ(std::u16string(done.fileName), u"f.bin");
  EXPECT_TRUE(ReadAll(savePath) == content);
  EXPECT_EQ(FileSize(savePath + ".td"), -1);
  EXPECT_EQ(FileSize(savePath + ".td.cfg"), -1);
  EXPECT_EQ(server.BodyBytesSent(), content.size());
}

TEST_F(SdkTest, ServerVariantsAndTransientFaultsStillGiveTheWholeFile) {
  const std::string content = MakeContent(2 * MIB + 7, 2);
  struct Case {
    const char* name;
    ServedFile file;
    std::size_t expectedBytesSent;  // 0: not checked
  };
  ServedFile noRanges = File(content);
  noRanges.ranges = false;
  ServedFile unknownSize = File(content);
  unknownSize.announceSize = false;
  ServedFile lastModifiedOnly = File(content);
  lastModifiedOnly.etag.clear();
  lastModifiedOnly.lastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
  ServedFile cut = File(content);
  cut.cutAfter = 700 * 1024;
  cut.cutCount = 2;
  ServedFile cutNoRanges = cut;
  cutNoRanges.ranges = false;
  cutNoRanges.cutCount = 1;
  ServedFile serverErrors = File(content);
  serverErrors.failWithStatus = 500;
  serverErrors.failCount = 2;
  ServedFile stall = File(content);
  stall.stallAfter = 300 * 1024;
  stall.stallCount = 1;
  ServedFile empty = File("");
  const Case cases[] = {
      {"plain", File(content), content.size()},
      {"no ranges", noRanges, content.size()},
      {"unknown size", unknownSize, content.size()},
      {"last-modified only", lastModifiedOnly, content.size()},
      // Each cut is continued from the bytes already received.
      {"cut twice", cut, content.size()},
      // Without ranges the second request starts from zero.
      {"cut without ranges", cutNoRanges, content.size() + 700 * 1024},
      {"500 twice", serverErrors, content.size()},
      {"stall", stall, content.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestServer server;
    server.Serve("/f", c.file);
    ExpectDownload(server.Url("/f"), std::string("f_") + std::to_string(&c - cases), c.file.content);
    if (c.expectedBytesSent) {
      EXPECT_EQ(server.BodyBytesSent(), c.expectedBytesSent);
    }
  }
  CTestServer server;
  server.Serve("/empty", empty);
  ExpectDownload(server.Url("/empty"), "empty", "");
}

TEST_F(SdkTest, StopThenResumeFetchesOnlyTheMissingBytes) {
  CTestServer server;
  const std::string content = MakeContent(4 * MIB, 3);
  server.Serve("/f", File(content));
  XL_SetSpeedLimit(2 * 1024);
  const std::string savePath = PathOf("f");
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(handle);
  WaitUntilDownloaded(handle, MIB);
  ASSERT_EQ(XL_ForceStopTask(handle), 1);
  const std::int32_t afterStop = QuerySdkTask(handle).state;
  EXPECT_TRUE(afterStop == XL_STATE_STOPPING || afterStop == XL_STATE_STOPPED) << afterStop;
  const XlTaskInfoEx stopped = WaitUntilAtRest(handle);
  ASSERT_EQ(stopped.state, XL_STATE_STOPPED);
  const std::int64_t kept = FileSize(savePath + ".td");
  EXPECT_EQ(kept, stopped.downloaded);
  ASSERT_GE(kept, static_cast<std::int64_t>(MIB));
  ASSERT_LT(kept, static_cast<std::int64_t>(content.size()));

  server.ResetCounters();
  XL_SetSpeedLimit(0);
  ASSERT_EQ(XL_StartTask(handle), 1);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
  EXPECT_EQ(server.BodyBytesSent(), content.size() - static_cast<std::size_t>(kept));
  EXPECT_TRUE(ReadAll(savePath) == content);
}

// The handles the SDK's task-end callback was called with.
struct EndCalls {
  static void OnEnd(void* context, XlTaskHandle handle) {
    auto* calls = static_cast<EndCalls*>(context);
    std::lock_guard<std::mutex> lock(calls->mutex);
    calls->handles.push_back(handle);
    calls->changed.notify_all();
  }
  // Waits (bounded) until handle has been told count times in all.
  bool WaitFor(XlTaskHandle handle, std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] {
      return static_cast<std::size_t>(std::count(handles.begin(), handles.end(), handle)) >= count;
    });
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return handles.size();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<XlTaskHandle> handles;
};

// Every end of a transfer (complete, failed, stopped) is told once, after the state that a query
// answers is the end state; a cleared callback, or one that XL_UnInit dropped, is told nothing.
TEST_F(SdkTest, TheTaskEndCallbackTellsEveryEndOnceAndNothingOnceCleared) {
  CTestServer server;
  const std::string content = MakeContent(2 * MIB, 7);
  server.Serve("/f", File(content));
  EndCalls calls;
  ASSERT_EQ(XL_SetTaskEndCallback(&EndCalls::OnEnd, &calls), 1);

  const XlTaskHandle complete = CreateSdkTask(server.Url("/f"), PathOf("complete"));
  ASSERT_EQ(XL_StartTask(complete), 1);
  ASSERT_TRUE(calls.WaitFor(complete, 1));
  EXPECT_EQ(QuerySdkTask(complete).state, XL_STATE_COMPLETE);

  const XlTaskHandle failed = CreateSdkTask(server.Url("/missing"), PathOf("failed"));
  ASSERT_EQ(XL_StartTask(failed), 1);
  ASSERT_TRUE(calls.WaitFor(failed, 1));
  EXPECT_EQ(QuerySdkTask(failed).state, XL_STATE_FAILED);

  XL_SetSpeedLimit(256);
  const XlTaskHandle stopped = CreateSdkTask(server.Url("/f"), PathOf("stopped"));
  ASSERT_EQ(XL_StartTask(stopped), 1);
  WaitUntilDownloaded(stopped, 1);
  ASSERT_EQ(XL_ForceStopTask(stopped), 1);
  ASSERT_TRUE(calls.WaitFor(stopped, 1));
  EXPECT_EQ(QuerySdkTask(stopped).state, XL_STATE_STOPPED);
  XL_SetSpeedLimit(0);
  // Each end once: a started task again is a new end.
  ASSERT_EQ(XL_StartTask(stopped), 1);
  ASSERT_TRUE(calls.WaitFor(stopped, 2));
  EXPECT_EQ(QuerySdkTask(stopped).state, XL_STATE_COMPLETE);
  for (const XlTaskHandle handle : {complete, failed, stopped}) XL_DeleteTask(handle);
  EXPECT_EQ(calls.Size(), 4u);

  // Deleting a task waits for its thread, so nothing can be told after it.
  ASSERT_EQ(XL_SetTaskEndCallback(nullptr, &calls), 1);
  const XlTaskHandle untold = CreateSdkTask(server.Url("/f"), PathOf("untold"));
  ASSERT_EQ(XL_StartTask(untold), 1);
  ASSERT_EQ(WaitUntilAtRest(untold).state, XL_STATE_COMPLETE);
  XL_DeleteTask(untold);
  ASSERT_EQ(XL_SetTaskEndCallback(&EndCalls::OnEnd, &calls), 1);
  XL_UnInit();
  ASSERT_EQ(XL_Init(), 1);
  const XlTaskHandle afterUnInit = CreateSdkTask(server.Url("/f"), PathOf("after"));
  ASSERT_EQ(XL_StartTask(afterUnInit), 1);
  ASSERT_EQ(WaitUntilAtRest(afterUnInit).state, XL_STATE_COMPLETE);
  XL_DeleteTask(afterUnInit);
  EXPECT_EQ(calls.Size(), 4u);
}

// A UTF-8 path as the file system's path type (a plain string would be read in the ANSI code
// page on Windows).
fs::path U8(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

TEST_F(SdkTest, AFolderOutsideTheAnsiCodePageHoldsEveryFileOfTheTask) {
  // Cyrillic, CJK and a symbol outside the BMP: no ANSI code page spells all three.
  const std::string wide = PathOf("\xD0\x97\xD0\xB0\xD0\xB3 \xE4\xB8\x8B\xE8\xBD\xBD \xF0\x9F\x8E\xAE");
  ASSERT_TRUE(fs::create_directory(U8(wide)));
  CTestServer server;
  const std::string content = MakeContent(2 * MIB, 21);
  server.Serve("/f", File(content));
  XL_SetSpeedLimit(2 * 1024);
  const std::string savePath = wide + (ON_WINDOWS ? "\\" : "/") + "\xC3\xA9t\xC3\xA9.bin";
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(handle);
  WaitUntilDownloaded(handle, MIB / 2);
  XL_ForceStopTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_STOPPED);
  const std::int64_t kept = FileSize(savePath + ".td");
  EXPECT_GE(kept, static_cast<std::int64_t>(MIB / 2));
  EXPECT_GT(FileSize(savePath + ".td.cfg"), 0);

  // The resume reads the side file and continues the working file by the same names.
  XL_SetSpeedLimit(0);
  server.ResetCounters();
  XL_StartTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
  EXPECT_EQ(server.BodyBytesSent(), content.size() - static_cast<std::size_t>(kept));
  EXPECT_TRUE(ReadAll(U8(savePath)) == content);
  EXPECT_EQ(std::u16string(QuerySdkTask(handle).fileName), u"\u00E9t\u00E9.bin");
  EXPECT_EQ(FileSize(savePath + ".td"), -1);
  EXPECT_EQ(FileSize(savePath + ".td.cfg"), -1);

  // A reason names the path as it was given.
  const std::string missing = wide + (ON_WINDOWS ? "\\" : "/") + "missing" + (ON_WINDOWS ? "\\" : "/") + "x";
  const XlTaskHandle failed = CreateSdkTask(server.Url("/f"), missing);
  XL_StartTask(failed);
  ASSERT_EQ(WaitUntilAtRest(failed).state, XL_STATE_FAILED);
  EXPECT_EQ(FailReasonOf(failed), "cannot write " + missing + ".td (no such file or directory)");
}

TEST_F(SdkTest, KilledProcessIsResumedFromItsWorkingFile) {
  CTestServer server;
  const std::string content = MakeContent(6 * MIB, 4);
  server.Serve("/f", File(content));
  const std::string savePath = PathOf("f");
  test_support::CChildProcess child(
      {.argv = {XLDL_TEST_CHILD, server.Url("/f"), savePath, "2048", "4"}});
  ASSERT_TRUE(child.Started());
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (FileSize(savePath + ".td") < static_cast<std::int64_t>(MIB) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  child.Kill();
  ASSERT_TRUE(child.WaitFor(60s));
  // Killed, not ended by itself: a signal here, no exit code on Windows.
  if (ON_WINDOWS) {
    ASSERT_FALSE(child.ExitCode().has_value());
  } else {
    ASSERT_NE(child.EndingSignal(), 0);
  }
  const std::int64_t kept = FileSize(savePath + ".td");
  ASSERT_GE(kept, static_cast<std::int64_t>(MIB));
  ASSERT_LT(kept, static_cast<std::int64_t>(content.size()));
  ASSERT_GT(FileSize(savePath + ".td.cfg"), 0);

  server.ResetCounters();
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
  EXPECT_EQ(server.BodyBytesSent(), content.size() - static_cast<std::size_t>(kept));
  EXPECT_TRUE(ReadAll(savePath) == content);
}

TEST_F(SdkTest, ChangedRemoteFileStartsOverFromZero) {
  const std::string first = MakeContent(3 * MIB, 5);
  const std::string second = MakeContent(3 * MIB, 6);  // same size, other bytes
  for (const bool serverChecksIfRange : {false, true}) {
    SCOPED_TRACE(serverChecksIfRange ? "validator changed" : "bytes changed under the same size");
    CTestServer server;
    server.Serve("/f", File(first));
    XL_SetSpeedLimit(2 * 1024);
    const std::string savePath = PathOf(serverChecksIfRange ? "a" : "b");
    const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
    XL_StartTask(handle);
    WaitUntilDownloaded(handle, MIB);
    XL_ForceStopTask(handle);
    ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_STOPPED);
    server.Change("/f", [&](ServedFile& file) {
      file.content = second;
      file.etag = "\"v2\"";
      // The library does not honour If-Range; without ranges it always answers whole.
      file.ranges = !serverChecksIfRange;
    });
    XL_SetSpeedLimit(0);
    server.ResetCounters();
    XL_StartTask(handle);
    ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
    EXPECT_TRUE(ReadAll(savePath) == second);
    EXPECT_GE(server.BodyBytesSent(), second.size());
  }
}

TEST_F(SdkTest, PermanentErrorsFailAndKeepTheWorkingFile) {
  CTestServer server;
  const std::string content = MakeContent(3 * MIB, 7);
  server.Serve("/f", File(content));
  XL_SetSpeedLimit(2 * 1024);
  const std::string savePath = PathOf("f");
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(handle);
  WaitUntilDownloaded(handle, MIB);
  XL_ForceStopTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_STOPPED);
  const std::int64_t kept = FileSize(savePath + ".td");

  server.Change("/f", [](ServedFile& file) {
    file.failWithStatus = 404;
    file.failCount = 100;
  });
  XL_StartTask(handle);
  const XlTaskInfoEx missing = WaitUntilAtRest(handle);
  EXPECT_EQ(missing.state, XL_STATE_FAILED);
  EXPECT_EQ(missing.errorCode, XL_ERROR_HTTP_STATUS);
  EXPECT_EQ(FailReasonOf(handle), "HTTP 404 Not Found");
  EXPECT_EQ(server.Requests(), 2);  // a 404 is not retried
  EXPECT_EQ(FileSize(savePath + ".td"), kept);
  EXPECT_EQ(FileSize(savePath), -1);

  // The same task later resumes once the file is back, and no longer says why it failed.
  server.Change("/f", [](ServedFile& file) { file.failCount = 0; });
  XL_SetSpeedLimit(0);
  XL_StartTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
  EXPECT_EQ(FailReasonOf(handle), "");
  EXPECT_TRUE(ReadAll(savePath) == content);
}

TEST_F(SdkTest, RefusedConnectionFailsAfterTheRetries) {
  // A port that was just free: nothing listens there.
  std::string url;
  std::string hostPort;
  {
    CTestServer gone;
    url = gone.Url("/f");
    hostPort = url.substr(7, url.size() - 7 - 2);
  }
  const std::string savePath = PathOf("f");
  const auto started = std::chrono::steady_clock::now();
  const XlTaskHandle handle = CreateSdkTask(url, savePath);
  XL_StartTask(handle);
  const XlTaskInfoEx info = WaitUntilAtRest(handle);
  EXPECT_EQ(info.state, XL_STATE_FAILED);
  EXPECT_EQ(info.errorCode, XL_ERROR_NETWORK);
  EXPECT_EQ(FailReasonOf(handle), "connection refused by " + hostPort);
  // Five retries with a backoff of 20, 40, 80, 100, 100 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(FileSize(savePath), -1);
}

TEST_F(SdkTest, BadLinksAndMissingFolderFailClearly) {
  CTestServer server;
  server.Serve("/f", File("x"));
  struct Case {
    std::string link, savePath;
    std::int32_t error;
    std::string reason;
  } cases[] = {
      {"ftp://127.0.0.1/f", PathOf("a"), XL_ERROR_BAD_LINK,
       "not an http, https or thunder link: ftp://127.0.0.1/f"},
      {"", PathOf("b"), XL_ERROR_BAD_LINK, "no link given"},
      {"thunder://not-base64!", PathOf("c"), XL_ERROR_BAD_LINK,
       "not an http, https or thunder link: thunder://not-base64!"},
      {"thunder://QUFmaWxlOi8vL2V0Yy9wYXNzd2RaWg==", PathOf("d"), XL_ERROR_BAD_LINK,  // file://
       "not an http, https or thunder link: thunder://QUFmaWxlOi8vL2V0Yy9wYXNzd2RaWg=="},
      {server.Url("/f"), PathOf("missing/e"), XL_ERROR_FILE,
       "cannot write " + PathOf("missing/e") + ".td (no such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const XlTaskHandle handle = CreateSdkTask(c.link, c.savePath);
    XL_StartTask(handle);
    const XlTaskInfoEx info = WaitUntilAtRest(handle);
    EXPECT_EQ(info.state, XL_STATE_FAILED);
    EXPECT_EQ(info.errorCode, c.error);
    EXPECT_EQ(FailReasonOf(handle), c.reason);
    EXPECT_EQ(FileSize(c.savePath), -1);
  }
  EXPECT_FALSE(fs::exists(folder + "/missing"));
}

// A server's status phrase with what a terminal would act on (set the title, clear the screen,
// go back to the line's start): the reason shows those characters instead of carrying them.
TEST_F(SdkTest, AHostileStatusPhraseIsShownNotPassedOn) {
  test_support::CCannedResponseServer server(
      "HTTP/1.1 404 \x1B]0;pwned\x07\x1B[2J\rdone\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_NE(server.Port(), 0);
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), PathOf("f"));
  XL_StartTask(handle);
  const XlTaskInfoEx info = WaitUntilAtRest(handle);
  EXPECT_EQ(info.state, XL_STATE_FAILED);
  EXPECT_EQ(info.errorCode, XL_ERROR_HTTP_STATUS);
  EXPECT_EQ(FailReasonOf(handle), "HTTP 404 \\x1B]0;pwned\\x07\\x1B[2J\\x0Ddone");
  XL_DeleteTask(handle);
}

// The worker's engine over this SDK: a link or a name one character too long for its field is
// left empty in the record (a cut one would name another address or file), the SDK fails the
// task for the empty field, and the reason the client hears says what was too long.
TEST_F(SdkTest, AFieldTooLongForTheRecordFailsWithThatReason) {
  CTestServer server;
  server.Serve("/f", File("x"));
  XldlApi api;
  api.init = XL_Init;
  api.unInit = XL_UnInit;
  api.createTask = XL_CreateTask;
  api.startTask = XL_StartTask;
  api.forceStopTask = XL_ForceStopTask;
  api.queryTaskInfoEx = XL_QueryTaskInfoEx;
  api.deleteTask = XL_DeleteTask;
  api.setSpeedLimit = XL_SetSpeedLimit;
  api.setUploadSpeedLimit = XL_SetUploadSpeedLimit;
  api.getTaskFailReason = XL_GetTaskFailReason;
  CXunleiEngine engine(api);
  ASSERT_EQ(engine.Init(), 1);
  const std::string link = server.Url("/f");
  const std::string overLink = link + "?" + std::string(XL_URL_CAPACITY - link.size() - 1, 'q');
  const std::string overName(XL_PATH_CAPACITY, 'n');
  struct Case {
    std::string link, savePath, reason;
  } cases[] = {
      {overLink, PathOf("a"), "link too long for the Thunder SDK (2084 characters, at most 2083)"},
      {link, PathOf(overName), "file name too long for the Thunder SDK (260 characters, at most 259)"},
      // One character less fits, and the task is the SDK's to judge again.
      {overLink.substr(0, overLink.size() - 1), PathOf("b"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    DownTask task;
    task.url = platform::Utf8ToWide(c.link);
    task.savePath = platform::Utf8ToWide(c.savePath);
    ASSERT_EQ(engine.CreateTask(task), 1);
    WaitUntilAtRest(task.handle);
    DownTaskStatus status;
    ASSERT_EQ(engine.QueryTask(task.handle, status), 1);
    EXPECT_EQ(status.status, c.reason.empty() ? TS_FINISHED : TS_FAILED);
    EXPECT_EQ(platform::WideToUtf8(status.failReason), c.reason);
    EXPECT_EQ(engine.DeleteTask(task.handle, 1), 1);
  }
}

// A record whose name field is not one component (the worker never sends one; another caller
// might): the task writes nowhere, neither in its folder nor beside or below it.
TEST_F(SdkTest, ANameThatIsNotOneComponentIsRefused) {
  CTestServer server;
  server.Serve("/f", File("x"));
  fs::create_directory(PathOf("sub"));
  std::vector<std::u16string> names = {u"..", u".", u"sub/x"};
  if (ON_WINDOWS) names.push_back(u"sub\\x");  // a plain name on Linux
  const std::u16string folderText = platform::Utf8ToWide(folder);
  for (const std::u16string& name : names) {
    SCOPED_TRACE(platform::WideToUtf8(name));
    auto param = std::make_unique<XlCreateTaskParam>();
    std::memset(param.get(), 0, sizeof *param);
    const std::u16string link = platform::Utf8ToWide(server.Url("/f"));
    std::copy(link.begin(), link.end(), param->url);
    std::copy(folderText.begin(), folderText.end(), param->folder);
    std::copy(name.begin(), name.end(), param->fileName);
    param->retryLimit = 5;
    param->resumeFromWorkingFile = 1;
    const XlTaskHandle handle = XL_CreateTask(param.get());
    XL_StartTask(handle);
    const XlTaskInfoEx info = WaitUntilAtRest(handle);
    EXPECT_EQ(info.state, XL_STATE_FAILED);
    EXPECT_EQ(info.errorCode, XL_ERROR_FILE);
    const std::string joined = folder + (ON_WINDOWS ? "\\" : "/") + platform::WideToUtf8(name);
    EXPECT_EQ(FailReasonOf(handle), "cannot write " + joined + " (not a file name)");
  }
  // Nothing but the empty folder made above: no "..td", "...td" or sub/x.td.
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(PathOf("sub")));
}

// The save path is the folder and the name joined once: a root folder already ends in its
// separator.
TEST(SdkSavePath, FolderAndNameAreJoinedWithTheSystemsSeparator) {
  struct Case {
    std::string folder, name, savePath;
  };
  const std::vector<Case> cases =
      ON_WINDOWS ? std::vector<Case>{{"C:\\", "x.zip", "C:\\x.zip"},
                                     {"C:\\games", "x.zip", "C:\\games\\x.zip"},
                                     {"\\\\server\\share\\", "x.zip", "\\\\server\\share\\x.zip"}}
                 : std::vector<Case>{{"/", "x.zip", "/x.zip"}, {"/games", "x.zip", "/games/x.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    xldl::TaskSpec spec;
    spec.folder = c.folder;
    spec.fileName = c.name;
    EXPECT_EQ(spec.SavePath(), c.savePath);
  }
}

TEST_F(SdkTest, FailuresAfterTheRetriesSayWhy) {
  CTestServer server;
  ServedFile unavailable = File("x");
  unavailable.failWithStatus = 503;
  unavailable.failCount = 100;
  server.Serve("/busy", unavailable);
  // A range that is never satisfiable makes the SDK start over until it gives up.
  ServedFile unsatisfiable = File("x");
  unsatisfiable.failWithStatus = 416;
  unsatisfiable.failCount = 100;
  server.Serve("/changing", unsatisfiable);
  ServedFile stalling = File(MakeContent(100 * 1024, 17));
  stalling.stallBeforeBody = true;
  stalling.stallCount = 100;
  server.Serve("/stall", stalling);
  const std::string at = server.Url("").substr(7);
  struct Case {
    std::string link;
    std::int32_t error;
    std::string reason;
  } cases[] = {
      {server.Url("/busy"), XL_ERROR_HTTP_STATUS, "HTTP 503 Service Unavailable"},
      {server.Url("/changing"), XL_ERROR_HTTP_STATUS, "the server's file changed during the download"},
      {server.Url("/stall"), XL_ERROR_NETWORK, "no data from " + at + " for 1 s"},
      {"http://example.invalid/f", XL_ERROR_NETWORK, "host name not resolved: example.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const XlTaskHandle handle = CreateSdkTask(c.link, PathOf("f"), 1);
    XL_StartTask(handle);
    const XlTaskInfoEx info = WaitUntilAtRest(handle);
    EXPECT_EQ(info.state, XL_STATE_FAILED);
    EXPECT_EQ(info.errorCode, c.error);
    EXPECT_EQ(FailReasonOf(handle), c.reason);
    XL_DeleteTask(handle);
  }
  server.ReleaseStalls();
}

TEST_F(SdkTest, FailReasonIsCutToFitAndAlwaysTerminated) {
  // The reason quotes the link, so a link ending in a character outside the BMP (a surrogate
  // pair) lets the cut fall inside it.
  const std::string link = "gopher://\xF0\x9F\x98\x80";
  const XlTaskHandle handle = CreateSdkTask(link, PathOf("f"));
  XL_StartTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_FAILED);
  const std::u16string whole = platform::Utf8ToWide("not an http, https or thunder link: " + link);
  const auto size = static_cast<std::int32_t>(whole.size());
  char16_t buffer[128];
  struct Case {
    std::int32_t capacity;
    std::int32_t written;
  } cases[] = {
      {size + 1, size},      // all of it
      {size, size - 2},      // the pair does not fit whole: neither half is written
      {size - 1, size - 2},  // the cut ends before the pair
      {1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(XL_GetTaskFailReason(handle, buffer, c.capacity), c.written);
    EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(c.written)), whole.substr(0, c.written));
    EXPECT_EQ(buffer[c.written], u'\0');
  }
  // Nothing to write into, no task, or a task that has not failed: no reason, buffer emptied.
  buffer[0] = u'#';
  EXPECT_EQ(XL_GetTaskFailReason(handle, buffer, 0), 0);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(XL_GetTaskFailReason(handle, nullptr, 10), 0);
  EXPECT_EQ(XL_GetTaskFailReason(handle + 1000, buffer, 128), 0);
  EXPECT_EQ(buffer[0], u'\0');
  CTestServer server;
  server.Serve("/f", File("x"));
  const XlTaskHandle pending = CreateSdkTask(server.Url("/f"), PathOf("g"));
  buffer[0] = u'#';
  EXPECT_EQ(XL_GetTaskFailReason(pending, buffer, 128), 0);
  EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(SdkTest, AnEmptyWorkingFileGoesWithItsFailedOrDeletedTask) {
  CTestServer server;
  ServedFile missing = File("x");
  missing.failWithStatus = 404;
  missing.failCount = 100;
  server.Serve("/missing", missing);
  ServedFile silent = File(MakeContent(1000, 19));
  silent.stallBeforeBody = true;
  silent.stallCount = 100;
  server.Serve("/silent", silent);

  // A 404 before any byte.
  const std::string failedPath = PathOf("failed");
  const XlTaskHandle failed = CreateSdkTask(server.Url("/missing"), failedPath);
  XL_StartTask(failed);
  ASSERT_EQ(WaitUntilAtRest(failed).state, XL_STATE_FAILED);
  EXPECT_EQ(FileSize(failedPath + ".td"), -1);
  EXPECT_EQ(FileSize(failedPath + ".td.cfg"), -1);

  // A task stopped before its first byte keeps its empty working file until it is deleted.
  const std::string stoppedPath = PathOf("stopped");
  const XlTaskHandle stopped = CreateSdkTask(server.Url("/silent"), stoppedPath);
  XL_StartTask(stopped);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (FileSize(stoppedPath + ".td") < 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(FileSize(stoppedPath + ".td"), 0);
  // Meanwhile a second task on the same save path fails, and leaves the first one's file alone.
  const XlTaskHandle second = CreateSdkTask(server.Url("/missing"), stoppedPath);
  XL_StartTask(second);
  ASSERT_EQ(WaitUntilAtRest(second).state, XL_STATE_FAILED);
  EXPECT_EQ(FileSize(stoppedPath + ".td"), 0);
  XL_ForceStopTask(stopped);
  ASSERT_EQ(WaitUntilAtRest(stopped).state, XL_STATE_STOPPED);
  EXPECT_EQ(FileSize(stoppedPath + ".td"), 0);
  EXPECT_EQ(XL_DeleteTask(stopped), 1);
  EXPECT_EQ(FileSize(stoppedPath + ".td"), -1);

  // A working file with data is kept on both paths: PermanentErrorsFailAndKeepTheWorkingFile,
  // DeleteAndUnInitEndRunningTransfers.
  server.ReleaseStalls();
}

TEST_F(SdkTest, ASavePathThroughALinkAndDotDotIsWrittenWhereTheSystemResolvesIt) {
  CTestServer server;
  const std::string content = MakeContent(1000, 20);
  server.Serve("/f", File(content));
  fs::create_directories(PathOf("other/inner"));
  fs::create_directory(PathOf("dir"));
  if (!test_support::MakeSymbolicLink(PathOf("other/inner"), PathOf("dir/lnk"))) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  const std::string savePath = PathOf("dir/lnk/../f");  // the system's other/f
  const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(handle);
  ASSERT_EQ(WaitUntilAtRest(handle).state, XL_STATE_COMPLETE);
  EXPECT_TRUE(ReadAll(savePath) == content);
  EXPECT_TRUE(ReadAll(PathOf("other/f")) == content);
  EXPECT_EQ(FileSize(PathOf("dir/f")), -1);
}

TEST_F(SdkTest, SecondTaskOnTheSameSavePathFailsAndLeavesTheFirstAlone) {
  CTestServer server;
  const std::string content = MakeContent(2 * MIB, 16);
  server.Serve("/f", File(content));
  XL_SetSpeedLimit(4 * 1024);
  const std::string savePath = PathOf("f");
  const XlTaskHandle first = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(first);
  WaitUntilDownloaded(first, 1);
  const XlTaskHandle second = CreateSdkTask(server.Url("/f"), savePath);
  XL_StartTask(second);
  const XlTaskInfoEx refused = WaitUntilAtRest(second);
  EXPECT_EQ(refused.state, XL_STATE_FAILED);
  EXPECT_EQ(refused.errorCode, XL_ERROR_FILE);
  EXPECT_EQ(FailReasonOf(second), "another download is writing " + savePath + ".td");
  ASSERT_EQ(WaitUntilAtRest(first).state, XL_STATE_COMPLETE);
  EXPECT_TRUE(ReadAll(savePath) == content);
}

std::string ThunderLink(const std::string& address) {
  const std::string plain = "AA" + address + "ZZ";
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "thunder://" + encoded;
}

TEST_F(SdkTest, ThunderLinkNamesAnHttpAddress) {
  CTestServer server;
  const std::string content = MakeContent(MIB + 1, 8);
  server.Serve("/t.bin", File(content));
  ExpectDownload(ThunderLink(server.Url("/t.bin")), "t.bin", content);
}

TEST_F(SdkTest, HttpsWithATrustedCertificateAndNotWithout) {
  // A self-signed certificate for 127.0.0.1 and localhost, made by the build.
  CTestServer server(XLDL_TEST_TLS_CERT, XLDL_TEST_TLS_KEY);
  const std::string content = MakeContent(MIB + 5, 9);
  server.Serve("/s.bin", File(content));
  // Schannel matches the certificate's DNS names only, so Windows asks for the name.
  std::string url = server.Url("/s.bin");
  if (ON_WINDOWS) url.replace(url.find("127.0.0.1"), 9, "localhost");

  if (test_support::UnderWine()) {
    std::printf("[ skipped ] the untrusted half: Wine's Schannel accepts a server certificate "
                "that no trusted root issued\n");
  } else {
    const XlTaskHandle untrusted = CreateSdkTask(url, PathOf("u.bin"));
    XL_StartTask(untrusted);
    const XlTaskInfoEx refused = WaitUntilAtRest(untrusted);
    EXPECT_EQ(refused.state, XL_STATE_FAILED);
    EXPECT_EQ(refused.errorCode, XL_ERROR_TLS);
    EXPECT_EQ(FailReasonOf(untrusted).rfind("TLS: certificate verify failed", 0), 0u)
        << FailReasonOf(untrusted);
  }

  test_support::SetEnvironment("NUVO_XLDL_CA_FILE", XLDL_TEST_TLS_CERT);
  ExpectDownload(url, "s.bin", content);
}

TEST_F(SdkTest, DownloadLimitIsRoughlyHonoured) {
  CTestServer server;
  const std::size_t size = 6 * MIB;
  server.Serve("/a", File(MakeContent(size / 2, 10)));
  server.Serve("/b", File(MakeContent(size / 2, 11)));
  constexpr int LIMIT_KIB = 4096;  // shared by both tasks
  XL_SetSpeedLimit(LIMIT_KIB);
  const auto started = std::chrono::steady_clock::now();
  const XlTaskHandle a = CreateSdkTask(server.Url("/a"), PathOf("a"));
  const XlTaskHandle b = CreateSdkTask(server.Url("/b"), PathOf("b"));
  XL_StartTask(a);
  XL_StartTask(b);
  ASSERT_EQ(WaitUntilAtRest(a).state, XL_STATE_COMPLETE);
  ASSERT_EQ(WaitUntilAtRest(b).state, XL_STATE_COMPLETE);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double ideal = static_cast<double>(size) / (LIMIT_KIB * 1024.0);
  std::printf("[ limit ] %d KiB/s for two tasks: %.3f s, ideal %.3f s, %.1f KiB/s\n", LIMIT_KIB,
              seconds, ideal, static_cast<double>(size) / 1024.0 / seconds);
  EXPECT_GE(seconds, 0.7 * ideal);
}

// Tasks are cheap: many running tasks take no thread each. Held back by the shared limit, they
// all run at once for a while, and the process has not grown by a thread per task meanwhile;
// every file still arrives whole.
TEST_F(SdkTest, ManyRunningTasksTakeNoThreadEach) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no thread listing";
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
  };
  constexpr int TASKS = 32;
  CTestServer server;
  std::vector<std::string> contents;
  for (int i = 0; i < TASKS; ++i) {
    contents.push_back(MakeContent(64 * 1024, 100 + i));
    server.Serve("/f" + std::to_string(i), File(contents.back()));
  }
  XL_SetSpeedLimit(1024);  // two seconds for all of them together
  std::vector<XlTaskHandle> handles;
  for (int i = 0; i < TASKS; ++i) {
    handles.push_back(CreateSdkTask(server.Url("/f" + std::to_string(i)), PathOf("f" + std::to_string(i))));
  }
  const auto before = threads();
  for (XlTaskHandle handle : handles) XL_StartTask(handle);
  WaitUntilDownloaded(handles.front(), 1);
  int running = 0;
  for (XlTaskHandle handle : handles) running += QuerySdkTask(handle).state == XL_STATE_RUNNING ? 1 : 0;
  const auto during = threads();
  EXPECT_GT(running, TASKS / 2) << "too few tasks ran at once to tell";
  // The task loops start with their first tasks: four at the most.
  EXPECT_LE(during - before, 4) << during - before << " more threads for " << running << " running tasks";
  for (int i = 0; i < TASKS; ++i) {
    ASSERT_EQ(WaitUntilAtRest(handles[i]).state, XL_STATE_COMPLETE);
    EXPECT_TRUE(ReadAll(PathOf("f" + std::to_string(i))) == contents[i]);
  }
}

TEST_F(SdkTest, HandlesAreNonzeroAndNeverReused) {
  CTestServer server;
  server.Serve("/f", File(MakeContent(1000, 12)));
  const XlTaskHandle first = CreateSdkTask(server.Url("/f"), PathOf("one"));
  const XlTaskHandle second = CreateSdkTask(server.Url("/f"), PathOf("two"));
  EXPECT_NE(first, 0u);
  EXPECT_GT(second, first);
  EXPECT_EQ(XL_DeleteTask(first), 1);
  EXPECT_EQ(XL_DeleteTask(first), 0);
  const XlTaskHandle third = CreateSdkTask(server.Url("/f"), PathOf("three"));
  EXPECT_GT(third, second);
  for (const XlTaskHandle unknown : {first, XlTaskHandle{0}, third + 1000}) {
    XlTaskInfoEx info;
    EXPECT_EQ(XL_QueryTaskInfoEx(unknown, &info), 0);
    EXPECT_EQ(XL_StartTask(unknown), 0);
    EXPECT_EQ(XL_ForceStopTask(unknown), 0);
  }
  EXPECT_EQ(XL_QueryTaskInfoEx(second, nullptr), 0);
  EXPECT_EQ(XL_CreateTask(nullptr), 0u);
  // A stopped pending task is stopped at once.
  EXPECT_EQ(XL_ForceStopTask(second), 1);
  EXPECT_EQ(QuerySdkTask(second).state, XL_STATE_STOPPED);
  XL_UnInit();
  EXPECT_EQ(CreateSdkTask(server.Url("/f"), PathOf("four")), 0u);
  EXPECT_EQ(XL_QueryTaskInfoEx(second, nullptr), 0);
  ASSERT_EQ(XL_Init(), 1);
  EXPECT_GT(CreateSdkTask(server.Url("/f"), PathOf("five")), third);
}

TEST_F(SdkTest, DeleteAndUnInitEndRunningTransfers) {
  CTestServer server;
  server.Serve("/f", File(MakeContent(4 * MIB, 13)));
  XL_SetSpeedLimit(512);
  const XlTaskHandle a = CreateSdkTask(server.Url("/f"), PathOf("a"));
  const XlTaskHandle b = CreateSdkTask(server.Url("/f"), PathOf("b"));
  XL_StartTask(a);
  XL_StartTask(b);
  WaitUntilDownloaded(a, 1);
  WaitUntilDownloaded(b, 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(XL_DeleteTask(a), 1);
  EXPECT_EQ(XL_UnInit(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(FileSize(PathOf("a")), -1);
  EXPECT_GE(FileSize(PathOf("a.td")), 0);  // the working file stays for a later resume
  ASSERT_EQ(XL_Init(), 1);
}

// Windows has no mount namespace, and a volume small enough to fill needs a disk image mounted
// by an administrator (Wine a drive of its own).
constexpr const char* NO_SMALL_VOLUME =
    "Windows has no mount namespace to put a small or read-only volume at the save folder";

// Runs the child inside a mount namespace with a tmpfs (mount options given) at the save folder;
// its report line, or empty when namespaces or mounts are not available here.
std::string RunChildOnTmpfs(const std::string& folder, const std::string& options,
                            const std::string& url, std::uint32_t seed) {
#ifdef _WIN32
  (void)folder, (void)options, (void)url, (void)seed;
  return {};
#else
  const std::string probe = "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + folder +
                            "' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return {};
  const std::string command = "unshare -m sh -c 'mount -t tmpfs -o " + options + " tmpfs " +
                              folder + " && exec " + XLDL_TEST_CHILD + " " + url + " " + folder +
                              "/f 0 " + std::to_string(seed) + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return got ? line : "";
#endif
}

// The reason at the end of the child's report line.
std::string ReasonOf(const std::string& report) {
  const std::size_t at = report.find("reason=");
  if (at == std::string::npos) return "(no reason in: " + report + ")";
  std::string reason = report.substr(at + 7);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

// A task that cannot get a descriptor, for its working file or for its connection, fails with a
// reason that says so: with the process's descriptors cut to a few more than it holds, from
// none spare to enough, every task ends, and each that fails names the shortage.
TEST_F(SdkTest, ATaskWithoutADescriptorFailsAndSaysSo) {
  if (ON_WINDOWS) GTEST_SKIP() << "the descriptor limit is a POSIX one";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own (its memory checks open a pipe)";
#endif
  CTestServer server;
  server.Serve("/f", File(MakeContent(64 * 1024, 21)));
  int failed = 0;
  bool connectionNamed = false;
  bool completed = false;
  for (int spare = 0; spare <= 8 && !completed; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const std::string savePath = PathOf("f" + std::to_string(spare));
    const std::string command = std::string(XLDL_TEST_CHILD) + " " + server.Url("/f") + " " +
                                savePath + " 0 21 " + std::to_string(spare);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(got) << "the child gave no report";
    const std::string report = line;
    if (report.rfind("state=4 ", 0) == 0) {
      completed = true;
      continue;
    }
    ASSERT_EQ(report.rfind("state=1 ", 0), 0u) << report;
    ++failed;
    const std::string reason = ReasonOf(report);
    EXPECT_NE(reason.find("too many open files"), std::string::npos) << reason;
    if (reason.find("cannot open a connection to") != std::string::npos) connectionNamed = true;
  }
  EXPECT_GT(failed, 0) << "no limit was tight enough to fail a task";
  EXPECT_TRUE(connectionNamed) << "no task failed for lack of a descriptor for its connection";
  EXPECT_TRUE(completed) << "no limit was loose enough for the task";
}

TEST_F(SdkTest, FullDiskFailsWithTheWorkingFileIntactAsFarAsWritten) {
  if (ON_WINDOWS) GTEST_SKIP() << NO_SMALL_VOLUME;
  CTestServer server;
  server.Serve("/f", File(MakeContent(2 * MIB, 14)));
  const std::string mountPoint = PathOf("small");
  fs::create_directory(mountPoint);
  const std::string report = RunChildOnTmpfs(mountPoint, "size=512k", server.Url("/f"), 14);
  if (report.empty()) GTEST_SKIP() << "no mount namespace with tmpfs here (needs root)";
  int state = -1, error = -1, prefixOk = 0;
  long long td = -1;
  ASSERT_EQ(std::sscanf(report.c_str(), "state=%d error=%d td=%lld prefix_ok=%d", &state, &error,
                        &td, &prefixOk), 4) << report;
  EXPECT_EQ(state, XL_STATE_FAILED);
  EXPECT_EQ(error, XL_ERROR_FILE);
  EXPECT_GT(td, 256 * 1024);
  EXPECT_LT(td, 512 * 1024);
  EXPECT_EQ(prefixOk, 1);
  EXPECT_EQ(ReasonOf(report), "disk full writing " + mountPoint + "/f.td");
}

TEST_F(SdkTest, UnwritableFolderFails) {
  if (ON_WINDOWS) GTEST_SKIP() << NO_SMALL_VOLUME;
  CTestServer server;
  server.Serve("/f", File(MakeContent(1000, 15)));
  const std::string mountPoint = PathOf("ro");
  fs::create_directory(mountPoint);
  // Root writes into any folder whatever its mode, so a read-only mount stands in for it.
  const std::string report = RunChildOnTmpfs(mountPoint, "ro", server.Url("/f"), 15);
  if (report.empty()) GTEST_SKIP() << "no mount namespace with tmpfs here (needs root)";
  int state = -1, error = -1, prefixOk = 0;
  long long td = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "state=%d error=%d td=%lld prefix_ok=%d", &state, &error,
                        &td, &prefixOk), 4) << report;
  EXPECT_EQ(state, XL_STATE_FAILED);
  EXPECT_EQ(error, XL_ERROR_FILE);
  EXPECT_EQ(td, -1);
  EXPECT_EQ(ReasonOf(report), "cannot write " + mountPoint + "/f.td (read-only file system)");
}

using test_support::SetImmutable;

#ifndef _WIN32
// Runs the child as the user nobody; its report line.
// The child's report, or nothing when nobody could not start the child at all (exit 8: the
// build folder lies below a folder only root may enter).
std::optional<std::string> RunChildAsNobody(const std::string& url, const std::string& savePath,
                                            std::uint32_t seed) {
  constexpr uid_t NOBODY = 65534;
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    const std::string seedText = std::to_string(seed);
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(9);
    ::execl(XLDL_TEST_CHILD, XLDL_TEST_CHILD, url.c_str(), savePath.c_str(), "0", seedText.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(8);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 8) return std::nullopt;
  return report;
}
#endif

TEST_F(SdkTest, AFinalMoveThatCannotReplaceTheSavePathFailsAndKeepsTheBytes) {
  CTestServer server;
  const std::string content = MakeContent(300 * 1024, 18);
  server.Serve("/f", File(content));
  const std::string old = "an older file";
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> occupy;  // false: cannot be made here
    std::string error;  // the system's reason for the failed move
  };
  // Windows's immutable stand-in is the read-only attribute, which refuses the move as access.
  const Case cases[] = {
      {"a folder", [](const std::string& p) { return fs::create_directory(p); }, "is a directory"},
      {"an immutable file",
       [&](const std::string& p) {
         std::ofstream(p) << old;
         return SetImmutable(p, true);
       },
       ON_WINDOWS ? "permission denied" : "operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string savePath = PathOf(c.name);
    if (!c.occupy(savePath)) {
      std::printf("[ skipped ] %s: cannot be made on this file system\n", c.name);
      continue;
    }
    const XlTaskHandle handle = CreateSdkTask(server.Url("/f"), savePath);
    XL_StartTask(handle);
    const XlTaskInfoEx info = WaitUntilAtRest(handle);
    EXPECT_EQ(info.state, XL_STATE_FAILED);
    EXPECT_EQ(info.errorCode, XL_ERROR_FINAL_RENAME);
    EXPECT_EQ(info.downloaded, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(FailReasonOf(handle),
              "cannot move " + savePath + ".td to " + savePath + " (" + c.error + ")");
    EXPECT_TRUE(ReadAll(savePath + ".td") == content);
    if (fs::is_regular_file(savePath)) {
      EXPECT_EQ(ReadAll(savePath), old);
    }
    SetImmutable(savePath, false);
  }

  // Another user's file in a shared sticky folder: the downloading user (nobody, in a process
  // of its own) may not replace it.
#ifdef _WIN32
  std::printf("[ skipped ] another user's file: Windows has no sticky folders, who may replace a "
              "file is its ACL's say\n");
#else
  const test_support::CTempFolder stickyFolder("xldl_sticky_");
  const std::string sticky = stickyFolder.Path().string();
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const std::string taken = sticky + "/f";
  std::ofstream(taken) << old;  // owned by root
  const std::optional<std::string> run = RunChildAsNobody(server.Url("/f"), taken, 18);
  if (!run) {
    std::printf("[ skipped ] another user's file: nobody cannot run %s\n", XLDL_TEST_CHILD);
    return;
  }
  const std::string& report = *run;
  int state = -1, error = -1, prefixOk = 0;
  long long td = -1;
  EXPECT_EQ(std::sscanf(report.c_str(), "state=%d error=%d td=%lld prefix_ok=%d", &state, &error,
                        &td, &prefixOk), 4) << report;
  EXPECT_EQ(state, XL_STATE_FAILED);
  EXPECT_EQ(error, XL_ERROR_FINAL_RENAME);
  EXPECT_EQ(td, static_cast<long long>(content.size()));
  EXPECT_EQ(prefixOk, 1);
  EXPECT_EQ(ReasonOf(report), "cannot move " + taken + ".td to " + taken + " (operation not permitted)");
  EXPECT_EQ(ReadAll(taken), old);
#endif
}

// The built SDK: the shared object on Linux; on Windows the signed DLL of the build's module
// folder, found from the test's own folder (bin) as the build lays them out.
std::u16string SdkModulePath() {
#ifdef XLDL_MODULE_PATH
  return platform::Utf8ToWide(XLDL_MODULE_PATH);
#else
  return platform::JoinPath(platform::ParentPath(platform::GetExecutablePath()),
                            u"../thunder-module/xldl.dll");
#endif
}

TEST(SdkModule, ExportsTheNineFunctionsAndTheOptionalTwoAndNothingElse) {
  const std::u16string path = SdkModulePath();
  platform::HMODULE module = platform::LoadLibraryEx(path, platform::LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  for (const char* name : {"XL_Init", "XL_UnInit", "XL_CreateTask", "XL_StartTask",
                           "XL_ForceStopTask", "XL_QueryTaskInfoEx", "XL_DeleteTask",
                           "XL_SetSpeedLimit", "XL_SetUploadSpeedLimit", "XL_GetTaskFailReason",
                           "XL_SetTaskEndCallback"}) {
    EXPECT_NE(platform::GetProcAddress(module, name), nullptr) << name;
  }
  // The worker binds the optional exports along with the nine.
  // The worker loads only the copy a module check kept; keep one as a passing check would.
  KeepCheckedThunderSdk(platform::CVerifiedImage::Open(path, true));
  XldlApi api;
  ASSERT_TRUE(LoadXldlApi(path, api));
  EXPECT_EQ(api.getTaskFailReason,
            reinterpret_cast<XL_GetTaskFailReasonFn>(
                platform::GetProcAddress(module, "XL_GetTaskFailReason")));
  EXPECT_EQ(api.setTaskEndCallback,
            reinterpret_cast<XL_SetTaskEndCallbackFn>(
                platform::GetProcAddress(module, "XL_SetTaskEndCallback")));
  EXPECT_EQ(platform::GetProcAddress(module, "_ZN4xldl9GetTuningEv"), nullptr);
  EXPECT_EQ(platform::GetProcAddress(module, "_ZN4xldl11ResolveLinkESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
}

}  // namespace
