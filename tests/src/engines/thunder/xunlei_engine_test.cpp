// The Thunder engine against a scripted SDK: what it passes in, and what it makes of the answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download/split_save_path.h"
#include "engines/thunder/xldl_task_records.h"
#include "engines/thunder/xunlei_engine.h"
#include "platform/code_page.h"
#include "platform/path.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "test_system.h"

namespace {

// The scripted SDK. Function pointers cannot capture, so the script is one global.
struct FakeSdk {
  // One text per call in the order made, such as "Start 77", so a test can compare the whole
  // sequence. The two limit setters add no entry; they store their arguments instead.
  std::vector<std::string> calls;
  std::deque<std::int32_t> states;  // one per query; the last repeats
  // When false, a query is still logged but answers 0 and leaves the record alone, which stands
  // for a task the SDK does not know.
  bool queryAnswers = true;
  // Copied whole into the engine's record by a query; its state counts only while the states list
  // is empty.
  XlTaskInfoEx answer{};
  std::unique_ptr<XlCreateTaskParam> created;
  XlTaskHandle nextHandle = 77;
  std::int32_t speedLimit = 0;
  std::int32_t upload[2] = {0, 0};
  // When set, a stop replaces the script with 6, 6, 2: two looks at a task still stopping, then a
  // stopped one.
  bool stopTurnsRunningIntoStopped = false;
  std::u16string failReason;
  std::int32_t reasonCount = -1;  // what the reason call returns; -1: the true length
  XL_TaskEndCallback endCallback = nullptr;
  void* endContext = nullptr;

  // Needs a list that is not empty, which the caller checks. With {6, 6, 2} the answers are 6, 6,
  // 2, 2 and so on, because the last entry is never taken out.
  std::int32_t NextState() {
    const std::int32_t state = states.front();
    if (states.size() > 1) states.pop_front();
    return state;
  }
};
// Null except while a test runs. The fake functions use it without a check, so it must be set
// before an engine calls one of them.
FakeSdk* g_sdk = nullptr;

// Builds a fresh table on each call, so a test can remove or add a function without touching the
// others' tables. The optional task-end function is left unset here.
XldlApi FakeApi() {
  XldlApi api;
  api.init = [] { g_sdk->calls.push_back("Init"); return 1; };
  api.unInit = [] { g_sdk->calls.push_back("UnInit"); return 1; };
  api.createTask = [](const XlCreateTaskParam* param) {
    g_sdk->calls.push_back("Create");
    // The record belongs to the engine and need not outlive the call, so the test keeps a copy to
    // look at later.
    g_sdk->created = std::make_unique<XlCreateTaskParam>(*param);
    return g_sdk->nextHandle;
  };
  api.startTask = [](XlTaskHandle h) { g_sdk->calls.push_back("Start " + std::to_string(h)); return 1; };
  api.forceStopTask = [](XlTaskHandle h) {
    g_sdk->calls.push_back("Stop " + std::to_string(h));
    if (g_sdk->stopTurnsRunningIntoStopped) g_sdk->states = {6, 6, 2};
    return 1;
  };
  api.queryTaskInfoEx = [](XlTaskHandle h, XlTaskInfoEx* info) {
    g_sdk->calls.push_back("Query " + std::to_string(h));
    // What the engine presets before each query.
    EXPECT_EQ(info->state, 2);
    EXPECT_EQ(info->errorCode, 0);
    if (!g_sdk->queryAnswers) return 0;
    *info = g_sdk->answer;
    if (!g_sdk->states.empty()) info->state = g_sdk->NextState();
    return 1;
  };
  api.deleteTask = [](XlTaskHandle h) { g_sdk->calls.push_back("Delete " + std::to_string(h)); return 1; };
  api.setSpeedLimit = [](std::int32_t limit) { g_sdk->speedLimit = limit; return 1; };
  api.getTaskFailReason = [](XlTaskHandle h, char16_t* buffer, std::int32_t capacity) {
    g_sdk->calls.push_back("Reason " + std::to_string(h) + " " + std::to_string(capacity));
    // One place is kept for the terminator: of a 600-character reason a buffer of 512 takes 511.
    const std::size_t length = std::min(g_sdk->failReason.size(), static_cast<std::size_t>(capacity) - 1);
    std::copy_n(g_sdk->failReason.data(), length, buffer);
    buffer[length] = u'\0';
    return g_sdk->reasonCount >= 0 ? g_sdk->reasonCount : static_cast<std::int32_t>(length);
  };
  api.setUploadSpeedLimit = [](std::int32_t a, std::int32_t b) {
    g_sdk->upload[0] = a;
    g_sdk->upload[1] = b;
    return 1;
  };
  return api;
}

class XunleiEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { g_sdk = &sdk; }
  // Engines are locals of the test bodies, so they are destroyed before this runs and can still
  // reach the fake from their destructors.
  void TearDown() override { g_sdk = nullptr; }

  // An engine whose delete wait counts its sleeps instead of sleeping.
  std::unique_ptr<CXunleiEngine> MakeEngine(std::int32_t maxQueries = 100000) {
    // The wait policy bounds the number of queries and replaces the sleep, so a delete that waits
    // finishes at once and the test can count the pauses. The lambda refers to the fixture, which
    // must outlive the engine.
    DeleteWaitPolicy wait;
    wait.maxQueries = maxQueries;
    wait.sleep = [this] { ++sleeps; };
    auto engine = std::make_unique<CXunleiEngine>(FakeApi(), wait);
    EXPECT_EQ(engine->Init(), 1);
    // Drops the entry Init has made, so each expected sequence begins with the test's own first
    // call. It also clears what an earlier engine in the same test has left.
    sdk.calls.clear();
    return engine;
  }

  std::int32_t Count(const std::string& call) const {
    std::int32_t n = 0;
    for (const auto& c : sdk.calls) n += c == call;
    return n;
  }

  FakeSdk sdk;
  std::int32_t sleeps = 0;
};

using test_support::ON_WINDOWS;

// A path written with '/' in the system's separators.
std::u16string Native(std::u16string path) {
  std::replace(path.begin(), path.end(), u'/', platform::PATH_SEPARATOR);
  return path;
}

// The save path the tables use, as this system writes one, and its folder.
const std::u16string GAMES_SAVE_PATH = ON_WINDOWS ? u"D:\\games\\x.zip" : u"/games/x.zip";
const std::u16string GAMES_FOLDER = ON_WINDOWS ? u"D:\\games" : u"/games";

// Reads a fixed-size text field of an SDK record. The capacity counts characters, hence the factor
// 2 for the bytes. The result ends at the first zero, so the field must hold one within its
// capacity.
std::u16string Field(const char16_t* field, std::size_t capacity) {
  std::vector<char16_t> copy(capacity);
  std::memcpy(copy.data(), field, capacity * 2);
  return std::u16string(copy.data());
}

// A "." is dropped and ".." cancels the folder before it, so /a/./b/../c.zip becomes /a and c.zip.
// A ".." at the root has nothing to cancel and disappears; for a Windows share the root includes
// the share name, so it cannot be climbed past either.
TEST(SplitSavePath, SplitsFoldsAndKeepsTheRoot) {
  struct Case {
    std::u16string path, folder, name;
  };
  const std::vector<Case> posixCases = {
      {u"/games/x.zip", u"/games", u"x.zip"},
      {u"/x.zip", u"/", u"x.zip"},
      {u"/a/./b/../c.zip", u"/a", u"c.zip"},
      {u"/a//deep///d.bin", u"/a/deep", u"d.bin"},
      {u"/../x.zip", u"/", u"x.zip"},
      {u"rel/y.bin", u"rel", u"y.bin"},
  };
  // Drive and share roots are roots too; '/' separates as well as '\\'.
  const std::vector<Case> windowsCases = {
      {u"D:\\games\\x.zip", u"D:\\games", u"x.zip"},
      {u"C:\\x.zip", u"C:\\", u"x.zip"},
      {u"C:\\a\\.\\b\\..\\c.zip", u"C:\\a", u"c.zip"},
      {u"C:/a//deep\\\\d.bin", u"C:\\a\\deep", u"d.bin"},
      {u"C:\\..\\..\\x.zip", u"C:\\", u"x.zip"},
      {u"\\\\server\\share\\..\\x.zip", u"\\\\server\\share\\", u"x.zip"},
      {u"\\games\\x.zip", u"\\games", u"x.zip"},
      {u"rel\\y.bin", u"rel", u"y.bin"},
  };
  // Both tables are compiled everywhere, but only the one with this system's path rules is run.
  for (const Case& c : ON_WINDOWS ? windowsCases : posixCases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const SplitPath split = SplitSavePath(c.path);
    EXPECT_EQ(split.folder, c.folder) << std::string(c.path.begin(), c.path.end());
    EXPECT_EQ(split.fileName, c.name) << std::string(c.path.begin(), c.path.end());
  }
}

TEST(SplitSavePath, DotDotAfterASymbolicLinkLeavesTheLinksTarget) {
  const test_support::CTempFolder folder("split_save_");
  const std::filesystem::path base = folder.Path();
  // The link dir/lnk points to elsewhere/target, so lnk/sub/../.. climbs from sub to target and
  // then to elsewhere. The link dir/dangling points to a name that is not created.
  std::filesystem::create_directories(base / "elsewhere" / "target" / "sub");
  std::filesystem::create_directories(base / "dir");
  if (!test_support::MakeSymbolicLink(base / "elsewhere" / "target", base / "dir" / "lnk") ||
      !test_support::MakeSymbolicLink(base / "nowhere", base / "dir" / "dangling")) {
    GTEST_SKIP() << test_support::SYMBOLIC_LINK_REFUSED;
  }
  const std::u16string b = platform::Utf8ToWide(base.string());
  struct Case {
    std::u16string path, folder, name;
  } cases[] = {
      // The system resolves dir/lnk/.. to the target's folder, not to dir.
      {b + u"/dir/lnk/../f.zip", b + u"/elsewhere", u"f.zip"},
      {b + u"/dir/lnk/sub/../../f.zip", b + u"/elsewhere", u"f.zip"},
      {b + u"/dir/lnk/sub/../f.zip", b + u"/dir/lnk", u"f.zip"},
      // A link followed by no "..": the path stays as written.
      {b + u"/dir/lnk/f.zip", b + u"/dir/lnk", u"f.zip"},
      {b + u"/dir/./x/../f.zip", b + u"/dir", u"f.zip"},
      // Leads nowhere: refused.
      {b + u"/dir/dangling/../f.zip", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.path));
    const SplitPath split = SplitSavePath(c.path);
    // The table is written with '/', so the expected folder is turned into the system's separators
    // before the comparison.
    EXPECT_EQ(platform::WideToUtf8(split.folder), platform::WideToUtf8(Native(c.folder)));
    EXPECT_EQ(platform::WideToUtf8(split.fileName), platform::WideToUtf8(c.name));
  }
  std::filesystem::remove_all(base);
}

// The limits are tried from both sides: a link of 2083 characters and folder and name of 259 fit
// with their terminators, one more does not. A field that is too long stays empty and is not
// shortened, while the others are still filled. In the last row link and name both fail, and the
// reason names the link.
TEST(CreateTaskRecord, FieldsFitOrStayEmpty) {
  struct Case {
    std::size_t linkLength, folderLength, nameLength;
    bool linkKept, folderKept, nameKept;
    std::u16string reason;  // the first field that did not fit
  } cases[] = {
      {2083, 259, 259, true, true, true, u""},  // the longest that fit with their terminators
      {2084, 10, 10, false, true, true,
       u"link too long for the Thunder SDK (2084 characters, at most 2083)"},
      {10, 260, 10, true, false, true,
       u"save folder too long for the Thunder SDK (260 characters, at most 259)"},
      {10, 10, 260, true, true, false,
       u"file name too long for the Thunder SDK (260 characters, at most 259)"},
      {3000, 10, 300, false, true, false,
       u"link too long for the Thunder SDK (3000 characters, at most 2083)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "link " << c.linkLength << ", folder " << c.folderLength);
    const std::u16string link = u"http://" + std::u16string(c.linkLength - 7, u'l');
    const std::u16string folder = platform::PATH_SEPARATOR + std::u16string(c.folderLength - 1, u'd');
    const std::u16string name(c.nameLength, u'n');
    auto param = std::make_unique<XlCreateTaskParam>();
    // The preset shows that a record that fits clears the reason, since the first row expects an
    // empty one.
    std::u16string reason = u"unchanged";
    const bool fits =
        BuildCreateTaskParam(link, folder + platform::PATH_SEPARATOR + name, *param, &reason);
    EXPECT_EQ(fits, c.linkKept && c.folderKept && c.nameKept);
    EXPECT_EQ(platform::WideToUtf8(reason), platform::WideToUtf8(c.reason));
    EXPECT_EQ(Field(param->url, XL_URL_CAPACITY), c.linkKept ? link : u"");
    EXPECT_EQ(Field(param->folder, XL_PATH_CAPACITY), c.folderKept ? folder : u"");
    EXPECT_EQ(Field(param->fileName, XL_PATH_CAPACITY), c.nameKept ? name : u"");
  }
}

TEST(CreateTaskRecord, EveryOtherByteIsZeroAndTheFixedFieldsAreSet) {
  auto param = std::make_unique<XlCreateTaskParam>();
  // Filled with a nonzero pattern first, so a byte that BuildCreateTaskParam does not write shows
  // up in the comparison, padding included.
  std::memset(param.get(), 0xCC, sizeof *param);
  ASSERT_TRUE(BuildCreateTaskParam(u"http://h/x", GAMES_SAVE_PATH, *param));
  auto expected = std::make_unique<XlCreateTaskParam>();
  std::memset(expected.get(), 0, sizeof *expected);
  const char16_t url[] = u"http://h/x";
  const char16_t name[] = u"x.zip";
  auto* raw = reinterpret_cast<unsigned char*>(expected.get());
  // The expected record is written at plain byte offsets and not through the struct's members, so
  // a member that moves is caught even if code and struct still agree with each other.
  std::memcpy(raw + 0x0004, url, sizeof url);
  std::memcpy(raw + 0x4094, name, sizeof name);
  std::memcpy(raw + 0x44A4, GAMES_FOLDER.c_str(), (GAMES_FOLDER.size() + 1) * 2);
  const std::int32_t five = 5, one = 1;
  std::memcpy(raw + 0x47B8, &five, 4);
  std::memcpy(raw + 0x47C0, &one, 4);
  EXPECT_EQ(std::memcmp(param.get(), expected.get(), sizeof *param), 0);
}

// States the table of the SDK does not name, negative ones too, are reported as downloading. Both
// 2 and 6 read as stopped, so the reported status cannot tell a finished stop from one under way;
// the delete tests below depend on that difference in the raw state.
TEST(QueryConversion, SdkStatesMapToReportedStatus) {
  const std::pair<std::int32_t, std::int32_t> table[] = {
      {0, TS_NONE},    {1, TS_FAILED},      {2, TS_STOPPED},     {3, TS_DOWNLOADING},
      {4, TS_FINISHED}, {5, TS_WAITING},    {6, TS_STOPPED},     {7, TS_DOWNLOADING},
      {100, TS_DOWNLOADING}, {-1, TS_DOWNLOADING}, {INT32_MIN, TS_DOWNLOADING},
  };
  for (const auto& [sdkState, status] : table) {
    SCOPED_TRACE(testing::Message() << "state " << sdkState);
    EXPECT_EQ(MapSdkState(sdkState), status) << sdkState;
  }
}

TEST(QueryConversion, FiguresAreCopiedWithSinglePrecisionPercent) {
  struct Case {
    float fraction;
    // The multiplication by 100 is done in float: a third gives 33.333335876464844, where double
    // arithmetic would give about 33.33333433.
    double percent;
  } cases[] = {{0.5f, 50.0}, {1.0f / 3.0f, 33.333335876464844}, {0.0f, 0.0}, {1.0f, 100.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fraction " << c.fraction);
    XlTaskInfoEx info;
    PrepareQueryRecord(info);
    info.progress = c.fraction;
    DownTaskStatus status;
    ConvertTaskInfo(info, status);
    EXPECT_EQ(status.percent, c.percent);
  }
  XlTaskInfoEx info;
  PrepareQueryRecord(info);
  info.state = 3;
  info.totalSize = 5'000'000'000LL;
  // This is 2^32 + 1, which would come out as 1 if it were cut to 32 bits on the way. The negative
  // speeds below must keep their sign when widened to 64 bits.
  info.downloaded = 4'294'967'297LL;
  info.speed = -5;
  info.speedSecond = INT32_MIN;
  const char16_t name[] = u"big.iso";
  std::memcpy(reinterpret_cast<unsigned char*>(&info) + 0x008, name, sizeof name);
  DownTaskStatus status;
  ConvertTaskInfo(info, status);
  EXPECT_EQ(status.status, TS_DOWNLOADING);
  EXPECT_EQ(status.totalSize, 5'000'000'000LL);
  EXPECT_EQ(status.totalDownload, 4'294'967'297LL);
  EXPECT_EQ(status.speed, -5);
  EXPECT_EQ(status.speedP2s, static_cast<std::int64_t>(INT32_MIN));
  EXPECT_EQ(status.fileName, u"big.iso");
}

TEST(QueryConversion, UnterminatedNameStopsAtTheFieldEnd) {
  XlTaskInfoEx info;
  PrepareQueryRecord(info);
  std::vector<char16_t> name(XL_INFO_NAME_CAPACITY, u'z');
  std::memcpy(reinterpret_cast<unsigned char*>(&info) + 0x008, name.data(), name.size() * 2);
  // Each 16-bit unit of this number is 0x7A00 and none is zero, so a reader that ran past the name
  // field would find no terminator here and return too long a name.
  info.totalSize = 0x7A007A007A007A00LL;  // more characters right after the field
  DownTaskStatus status;
  ConvertTaskInfo(info, status);
  EXPECT_EQ(status.fileName.size(), XL_INFO_NAME_CAPACITY);
}

// The handle the SDK returns is written back into the task and is the one passed to the start call
// that follows.
TEST_F(XunleiEngineTest, CreateTaskPassesTheRecordStoresTheHandleAndStartsIt) {
  auto engine = MakeEngine();
  DownTask task;
  task.url = u"http://host/d/x.zip";
  task.savePath = GAMES_SAVE_PATH;
  engine->CreateTask(task);
  EXPECT_EQ(task.handle, 77u);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Create", "Start 77"}));
  EXPECT_EQ(Field(sdk.created->url, XL_URL_CAPACITY), u"http://host/d/x.zip");
  EXPECT_EQ(Field(sdk.created->folder, XL_PATH_CAPACITY), GAMES_FOLDER);
  EXPECT_EQ(Field(sdk.created->fileName, XL_PATH_CAPACITY), u"x.zip");
}

TEST_F(XunleiEngineTest, QueryFillsOnlyWhenTheSdkAnswers) {
  auto engine = MakeEngine();
  sdk.answer.totalSize = 1000;
  sdk.answer.progress = 0.5f;
  sdk.states = {3};
  DownTaskStatus status;
  EXPECT_EQ(engine->QueryTask(5, status), 1);
  EXPECT_EQ(status.status, TS_DOWNLOADING);
  EXPECT_EQ(status.percent, 50.0);

  sdk.queryAnswers = false;
  DownTaskStatus untouched;
  untouched.totalSize = 42;
  EXPECT_EQ(engine->QueryTask(5, untouched), 0);
  EXPECT_EQ(untouched.totalSize, 42);
  // The engine presets state 2 before asking, which would convert to TS_STOPPED; TS_NONE therefore
  // shows that an unanswered query is not converted at all.
  EXPECT_EQ(untouched.status, TS_NONE);
}

TEST_F(XunleiEngineTest, AFailedTaskCarriesTheSdkReasonWhenTheSdkHasOne) {
  auto engine = MakeEngine();
  sdk.failReason = u"HTTP 404 Not Found";
  sdk.states = {XL_STATE_FAILED};
  DownTaskStatus failed;
  ASSERT_EQ(engine->QueryTask(5, failed), 1);
  EXPECT_EQ(failed.status, TS_FAILED);
  EXPECT_EQ(failed.failReason, u"HTTP 404 Not Found");
  // The number is the buffer capacity the engine offers, terminator included.
  EXPECT_EQ(sdk.calls.back(), "Reason 5 512");

  // Only a failed task is asked.
  sdk.calls.clear();
  sdk.states = {XL_STATE_RUNNING};
  DownTaskStatus running;
  ASSERT_EQ(engine->QueryTask(5, running), 1);
  EXPECT_EQ(running.failReason, u"");
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Query 5"}));

  // A count beyond what was written is not believed.
  sdk.states = {XL_STATE_FAILED};
  // Far more than the 512 characters offered, so a string built from this count would read beyond
  // the buffer; the text must end where the SDK ended it.
  sdk.reasonCount = 100000;
  DownTaskStatus overstated;
  ASSERT_EQ(engine->QueryTask(5, overstated), 1);
  EXPECT_EQ(overstated.failReason, u"HTTP 404 Not Found");

  // An SDK without the export: the nine functions still make a working engine.
  XldlApi nine = FakeApi();
  // The script still holds the failed state, since its last entry repeats, so this engine meets a
  // failed task as well and must cope without asking for a reason.
  nine.getTaskFailReason = nullptr;
  CXunleiEngine plain(nine);
  ASSERT_EQ(plain.Init(), 1);
  DownTaskStatus noReason;
  ASSERT_EQ(plain.QueryTask(5, noReason), 1);
  EXPECT_EQ(noReason.status, TS_FAILED);
  EXPECT_EQ(noReason.failReason, u"");
}

// The first query sees 3 and leads to the stop. The wait then reads 6, 6 and 2, sleeping after
// each 6, and the delete is sent only at 2; that makes four queries and two sleeps.
TEST_F(XunleiEngineTest, DeletingARunningTaskStopsItAndDeletesItAtStateTwo) {
  auto engine = MakeEngine();
  sdk.states = {3};
  sdk.stopTurnsRunningIntoStopped = true;
  EXPECT_EQ(engine->DeleteTask(9, 1), 1);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Query 9", "Stop 9", "Query 9", "Query 9",
                                                 "Query 9", "Delete 9"}));
  EXPECT_EQ(sleeps, 2);
}

TEST_F(XunleiEngineTest, DeleteGivesUpAfterTheBoundWithoutDeleting) {
  auto engine = MakeEngine(1000);
  sdk.states = {6};  // stopping for ever
  EXPECT_EQ(engine->DeleteTask(9, 1), 0);
  EXPECT_EQ(Count("Delete 9"), 0);
  // One query decides whether a stop is needed, and the wait then makes its 1000, each followed by
  // a sleep.
  EXPECT_EQ(Count("Query 9"), 1 + 1000);
  EXPECT_EQ(sleeps, 1000);
  EXPECT_EQ(Count("Stop 9"), 0);  // a stopping task is not stopped again
}

TEST_F(XunleiEngineTest, DeleteDoesNotWaitForTasksWithoutATransfer) {
  for (const std::int32_t state : {XL_STATE_STOPPED, XL_STATE_COMPLETE, XL_STATE_FAILED}) {
    auto engine = MakeEngine();
    sdk.states = {state};
    EXPECT_EQ(engine->DeleteTask(4, 1), 1) << state;
    // The first query finds nothing to stop, and the second is the wait's first look, which
    // already passes. No sleep takes place.
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Query 4", "Query 4", "Delete 4"})) << state;
  }
  auto engine = MakeEngine();
  sdk.queryAnswers = false;  // unknown to the SDK
  EXPECT_EQ(engine->DeleteTask(4, 1), 0);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Query 4"}));
  // The counter is not reset between engines, so this covers the three states of the loop as well.
  EXPECT_EQ(sleeps, 0);
}

// The engine neither clamps nor converts the limits; even a negative one reaches the SDK as given.
TEST_F(XunleiEngineTest, LimitsPassThroughUnchanged) {
  auto engine = MakeEngine();
  engine->SetDownloadSpeedLimit(-3);
  engine->SetUploadSpeedLimit(1048576, 1048576);
  EXPECT_EQ(sdk.speedLimit, -3);
  EXPECT_EQ(sdk.upload[0], 1048576);
  EXPECT_EQ(sdk.upload[1], 1048576);
}

// The SDK's task-end callback reaches the engine's notice from Init until UnInit, where it is
// cleared before the SDK is; without the optional export, or without a notice, nothing is set.
TEST_F(XunleiEngineTest, TheSdksTaskEndCallbackReachesTheNoticeUntilUnInit) {
  XldlApi api = FakeApi();
  // The shared table leaves this optional function unset, so it is added here. It logs whether a
  // callback is set or cleared and keeps the callback and its context for the test to fire.
  api.setTaskEndCallback = [](XL_TaskEndCallback callback, void* context) {
    g_sdk->calls.push_back(callback != nullptr ? "SetEnd" : "ClearEnd");
    g_sdk->endCallback = callback;
    g_sdk->endContext = context;
    return 1;
  };
  std::vector<EngineTaskHandle> told;
  {
    CXunleiEngine engine(api, {}, [&told](EngineTaskHandle handle) { told.push_back(handle); });
    ASSERT_EQ(engine.Init(), 1);
    ASSERT_NE(sdk.endCallback, nullptr);
    // Calls back as the SDK would, with the context it was given, and the handle must arrive at
    // the notice.
    sdk.endCallback(sdk.endContext, 77);
    EXPECT_EQ(told, (std::vector<EngineTaskHandle>{77}));
    engine.UnInit();
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Init", "SetEnd", "ClearEnd", "UnInit"}));
    EXPECT_EQ(sdk.endCallback, nullptr);
  }
  sdk.calls.clear();
  {
    CXunleiEngine withoutNotice(api);
    ASSERT_EQ(withoutNotice.Init(), 1);
    withoutNotice.UnInit();
  }
  // The other half of the condition: here a notice is given, but the table has no function to
  // register it with.
  XldlApi vendors = FakeApi();
  CXunleiEngine vendorSdk(vendors, {}, [&told](EngineTaskHandle handle) { told.push_back(handle); });
  ASSERT_EQ(vendorSdk.Init(), 1);
  vendorSdk.UnInit();
  // The first of these engines has been destroyed by now, so its destructor must not have called
  // UnInit a second time.
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{"Init", "UnInit", "Init", "UnInit"}));
}

TEST(XunleiEngine, InitFailsWithoutTheSdkAndCallsNothing) {
  XldlApi incomplete = FakeApi();
  // One absent required function is enough for Init to fail, and it must do so before calling any
  // of those present.
  incomplete.deleteTask = nullptr;
  FakeSdk sdk;
  // This test has no fixture, so it points the global at a local fake and resets it before that
  // fake goes out of scope.
  g_sdk = &sdk;
  CXunleiEngine engine(incomplete);
  EXPECT_EQ(engine.Init(), 0);
  DownTask task;
  task.url = u"http://h/x";
  task.savePath = u"/x";
  EXPECT_EQ(engine.CreateTask(task), 0);
  EXPECT_TRUE(sdk.calls.empty());
  g_sdk = nullptr;

  // No SDK file beside the test executable.
  CXunleiEngine fromDisk;
  EXPECT_EQ(fromDisk.Init(), 0);
}

}  // namespace
