// The peer-to-peer engine adapter over a fake library: handles, status records, deletion of the
// library's side files, a missing library.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_relay.h"
#include "engines/relay/relay_engine.h"
#include "relay_test_files.h"

namespace fs = std::filesystem;

namespace {

// The engine's service with the fake library and the test's short cycle.
class CTestRelayEngine : public CRelayEngine {
 public:
  explicit CTestRelayEngine(CFakeRelay& fake) : CRelayEngine(fake.Binder()) {}
};

DownTask Task(const std::u16string& url, const std::u16string& savePath) {
  DownTask task;
  task.url = url;
  task.savePath = savePath;
  return task;
}

// Polls the task's record until it shows the status or TEST_WAIT has passed. Between two looks it
// waits on the fake's condition variable for at most 5 ms: a signal from the fake wakes it early,
// and a change that signals nothing is still seen at the next look. A query the engine does not
// answer counts as not there yet.
bool WaitForStatus(CRelayEngine& engine, CFakeRelay& fake, EngineTaskHandle handle,
                   std::int32_t status) {
  const auto end = std::chrono::steady_clock::now() + TEST_WAIT;
  while (std::chrono::steady_clock::now() < end) {
    DownTaskStatus record;
    if (engine.QueryTask(handle, record) && record.status == status) return true;
    // The lock lives only for the wait and is released at the end of each turn, so the engine is
    // not queried while the fake's lock is held.
    std::unique_lock<std::mutex> guard(fake.lock);
    fake.changed.wait_for(guard, std::chrono::milliseconds(5));
  }
  return false;
}

// Takes an unanswered query as the sign that the task has left the engine. It therefore returns
// true at once for a handle that never existed, so a caller should know that the task was there
// before.
bool WaitUntilGone(CRelayEngine& engine, CFakeRelay& fake, EngineTaskHandle handle) {
  const auto end = std::chrono::steady_clock::now() + TEST_WAIT;
  while (std::chrono::steady_clock::now() < end) {
    DownTaskStatus record;
    if (!engine.QueryTask(handle, record)) return true;
    std::unique_lock<std::mutex> guard(fake.lock);
    fake.changed.wait_for(guard, std::chrono::milliseconds(5));
  }
  return false;
}

// The install states and the unlisted numbers 11 and -1 map to TS_NONE, and a removed item reads
// as stopped.
TEST(RelayEngineStateTest, ItemStatesMapToTaskStatus) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {RIS_NONE, TS_NONE},          {RIS_QUEUED, TS_WAITING},
      {RIS_RUNNING, TS_DOWNLOADING}, {RIS_FINISHED, TS_FINISHED},
      {RIS_FAILED, TS_FAILED},      {RIS_INSTALL_QUEUED, TS_NONE},
      {RIS_INSTALLING, TS_NONE},    {RIS_INSTALLED, TS_NONE},
      {RIS_INSTALL_FAILED, TS_NONE}, {RIS_STOPPED, TS_STOPPED},
      {RIS_REMOVED, TS_STOPPED},    {11, TS_NONE},
      {-1, TS_NONE},
  };
  for (const auto& [state, status] : cases) {
    SCOPED_TRACE(testing::Message() << "state " << state);
    EXPECT_EQ(TaskStatusFromRelayState(state), status) << "state " << state;
  }
}

// Members are destroyed in reverse order, so the fake outlives the engine built on its binder.
// TearDown ends the service first, also when an assertion has left the test early. A test that has
// called UnInit itself reaches it a second time here, so UnInit has to bear being repeated.
class RelayEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { engine.UnInit(); }

  CTempFolder temp;
  CFakeRelay fake;
  CTestRelayEngine engine{fake};
};

TEST_F(RelayEngineTest, FreshTasksGetHandlesOneAndTwoAndReportWaiting) {
  // While the load is held back no task can start, so the waiting status cannot change before the
  // queries below.
  fake.HoldLoad();
  EXPECT_EQ(engine.Init(), 1);
  DownTask first = Task(u"relay://a", temp.Wide("a"));
  DownTask second = Task(u"http://b", temp.Wide("b"));
  ASSERT_EQ(engine.CreateTask(first), 1);
  ASSERT_EQ(engine.CreateTask(second), 1);
  EXPECT_EQ(first.handle, 1u);
  EXPECT_EQ(second.handle, 2u);
  DownTaskStatus status;
  ASSERT_EQ(engine.QueryTask(first.handle, status), 1);
  EXPECT_EQ(status.status, TS_WAITING);
  EXPECT_EQ(status.totalSize, 0);
  EXPECT_EQ(status.totalDownload, 0);
  EXPECT_EQ(status.percent, 0.0);
  EXPECT_EQ(status.speed, 0);
  fake.ReleaseLoad();
}

TEST_F(RelayEngineTest, StoppedTaskKeepsItsLastFiguresWithSpeedZero) {
  RelayTaskInfo info{};
  info.totalSize = 1000;
  info.received = 250;
  // Above the signed 32-bit maximum: widened with its sign, this speed would be reported as -16.
  info.speed = 0xFFFFFFF0u;
  info.status = RELAY_STATUS_TRANSFERRING;
  fake.SetQueryAnswer(true, info);
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  // The downloading status alone does not show that the figures have arrived; waiting for a second
  // query gives the first answer time to reach the record.
  ASSERT_TRUE(fake.WaitForQueries(2));
  DownTaskStatus running;
  ASSERT_EQ(engine.QueryTask(task.handle, running), 1);
  // Unsigned speed is widened without sign.
  EXPECT_EQ(running.speed, 0xFFFFFFF0ll);
  EXPECT_EQ(running.percent, 25.0);

  ASSERT_EQ(engine.StopTask(task.handle), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_STOPPED));
  DownTaskStatus stopped;
  // A preset name shows that QueryTask leaves this field of the caller's record as it was.
  stopped.fileName = u"kept";
  ASSERT_EQ(engine.QueryTask(task.handle, stopped), 1);
  EXPECT_EQ(stopped.totalSize, 1000);
  EXPECT_EQ(stopped.totalDownload, 250);
  EXPECT_EQ(stopped.percent, 25.0);
  EXPECT_EQ(stopped.speed, 0);
  EXPECT_EQ(stopped.fileName, u"kept");
}

// The folder holds five entries. Deleting with the flag takes game.pak.mem and the read-only
// game.pak.P2P; the target, game.pak.other and game.pak.trt, which is a directory here, stay.
TEST_F(RelayEngineTest, DeleteRemovesSideFilesButNeverTheTarget) {
  const fs::path target = temp.Path() / "game.pak";
  WriteFile(target, "data");
  WriteFile(temp.Path() / "game.pak.mem", "m");
  WriteFile(temp.Path() / "game.pak.P2P", "p");
  fs::create_directories(temp.Path() / "game.pak.trt");
  // A read-only file can resist deletion on Windows, so this one checks that the mark does not
  // keep a side file alive.
  fs::permissions(temp.Path() / "game.pak.P2P", fs::perms::owner_read);
  WriteFile(temp.Path() / "game.pak.other", "o");

  DownTask task = Task(u"relay://a", Wide(target));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  // Without the flag no file is touched.
  DownTask keep = Task(u"relay://b", Wide(target));
  // Both tasks have the same save path, so the side files are within reach of this delete too, and
  // only the flag of 0 keeps them.
  ASSERT_EQ(engine.CreateTask(keep), 1);
  ASSERT_EQ(engine.DeleteTask(keep.handle, 0), 1);
  EXPECT_EQ(Listing(temp.Path()).size(), 5u);

  ASSERT_EQ(engine.DeleteTask(task.handle, 1), 1);
  // The listing is read straight after DeleteTask, so the files must be gone when it returns. The
  // task itself may take longer to disappear, which is why the wait comes before the calls that
  // expect an unknown handle.
  EXPECT_EQ(Listing(temp.Path()),
            (std::vector<std::string>{"game.pak", "game.pak.other", "game.pak.trt"}));
  EXPECT_EQ(ReadAll(target), "data");
  ASSERT_TRUE(WaitUntilGone(engine, fake, task.handle));
  EXPECT_EQ(engine.StartTask(task.handle), 0);
  EXPECT_EQ(engine.StopTask(task.handle), 0);
}

TEST_F(RelayEngineTest, DeleteOfUnknownHandleTouchesNothing) {
  WriteFile(temp.Path() / "x.mem", "m");
  EXPECT_EQ(engine.DeleteTask(42, 1), 0);
  EXPECT_TRUE(fs::exists(temp.Path() / "x.mem"));
  EXPECT_EQ(engine.StartTask(42), 0);
  EXPECT_EQ(engine.StopTask(42), 0);
  DownTaskStatus status;
  // A value that the engine would not set by itself, so finding it again proves that a failed
  // query writes nothing into the record.
  status.status = 77;
  EXPECT_EQ(engine.QueryTask(42, status), 0);
  EXPECT_EQ(status.status, 77);
}

TEST_F(RelayEngineTest, MissingLibraryDropsTheFirstTaskAndRefusesTheRest) {
  // With the load held, the engine cannot know yet that the library is missing, so it accepts the
  // first task and gives it handle 1. After the load has failed that task is dropped, and a later
  // CreateTask answers 0 and leaves the handle at 0.
  fake.HoldLoad();
  fake.SetMissing(true);
  DownTask first = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(first), 1);
  EXPECT_EQ(first.handle, 1u);
  fake.ReleaseLoad();
  ASSERT_TRUE(WaitUntilGone(engine, fake, first.handle));
  DownTask later = Task(u"relay://b", temp.Wide("b"));
  EXPECT_EQ(engine.CreateTask(later), 0);
  EXPECT_EQ(later.handle, 0u);
}

// The two ways a start can fail without any event from the library: the start function is absent
// from the binding, or it is there and refuses. The reason is the engine's own wording, which
// differs between the two.
struct RefusedStartCase {
  const char* name;
  bool withoutStartExport;
  const char16_t* reason;
};

class RelayRefusedStartTest : public RelayEngineTest,
                              public ::testing::WithParamInterface<RefusedStartCase> {};

TEST_P(RelayRefusedStartTest, IsReportedFailedWithTheServicesReason) {
  if (GetParam().withoutStartExport) {
    fake.Template().PPStartTask = nullptr;
  } else {
    fake.refuseStart = true;
  }
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_FAILED));
  DownTaskStatus status;
  ASSERT_EQ(engine.QueryTask(task.handle, status), 1);
  EXPECT_EQ(Narrow(status.failReason), Narrow(GetParam().reason));
  // A stop finds nothing running and changes nothing.
  ASSERT_EQ(engine.StopTask(task.handle), 1);
  DownTaskStatus afterStop;
  ASSERT_EQ(engine.QueryTask(task.handle, afterStop), 1);
  EXPECT_EQ(afterStop.status, TS_FAILED);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RelayRefusedStartTest,
    ::testing::Values(RefusedStartCase{"Refused", false, u"the relay library refused the link"},
                      RefusedStartCase{"NoStartExport", true,
                                       u"the relay library cannot start tasks"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayEngineTest, AcceptedStartAfterARefusalRunsAgain) {
  // Without the library's reason export only the service's own reason is known.
  fake.Template().PPGetTaskFailReason = nullptr;
  fake.refuseStart = true;
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_FAILED));
  {
    // The service is at work by now and may read the flag from another thread, so the change is
    // made under the fake's lock. Before CreateTask the flag could be set without it.
    std::lock_guard<std::mutex> guard(fake.lock);
    fake.refuseStart = false;
  }
  ASSERT_EQ(engine.StartTask(task.handle), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  // The refusal is over: a stop is a stop, and a later failure does not carry its reason.
  ASSERT_EQ(engine.StopTask(task.handle), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_STOPPED));
  ASSERT_EQ(engine.StartTask(task.handle), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  // The event names the task by the handle the fake library gave out, not by the engine's own
  // task.handle.
  fake.Fire(RELAY_EVENT_ERROR, fake.LastHandle());
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_FAILED));
  DownTaskStatus failed;
  ASSERT_EQ(engine.QueryTask(task.handle, failed), 1);
  EXPECT_EQ(Narrow(failed.failReason), "");
}

// A task that ends before any progress query: the end is reported with the library's figures of
// the end, and a failed one with the library's reason.
struct EndCase {
  const char* name;
  std::int32_t event;
  std::int64_t received;
  // When false, the reason function is taken out of the binding, and the failed task must show an
  // empty reason although the fake still holds a text.
  bool withReasonExport;
  std::int32_t status;
  std::int64_t reportedDownload;
  const char16_t* reason;
};

class RelayFastEndTest : public RelayEngineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RelayFastEndTest, IsReportedWithTheFiguresOfTheEnd) {
  const EndCase& c = GetParam();
  if (!c.withReasonExport) fake.Template().PPGetTaskFailReason = nullptr;
  fake.failReason = u"HTTP 404 Not Found";
  RelayTaskInfo info{};
  info.totalSize = 1000;
  info.received = c.received;
  info.status = 7;
  fake.SetQueryAnswer(true, info);
  // The end arrives while the start call is still running, before the engine has had a chance to
  // ask for progress.
  fake.eventDuringStart = c.event;
  // Holding the query stops the engine between learning of the end and having its figures. The
  // call entered-query tells the test that this point has been reached, and ReleaseQuery lets the
  // engine go on.
  fake.holdQuery = true;
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(fake.WaitForCall("entered-query"));
  // Until the end's own query has answered, the task is not reported at all.
  DownTaskStatus early;
  EXPECT_EQ(engine.QueryTask(task.handle, early), 0);
  fake.ReleaseQuery();
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, c.status));
  DownTaskStatus status;
  ASSERT_EQ(engine.QueryTask(task.handle, status), 1);
  EXPECT_EQ(status.totalSize, 1000);
  EXPECT_EQ(status.totalDownload, c.reportedDownload);
  EXPECT_EQ(Narrow(status.failReason), Narrow(c.reason));
  // The percentage is checked for the completed case, where 1000 of 1000 bytes give 100.0.
  if (c.status == TS_FINISHED) {
    EXPECT_EQ(status.percent, 100.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RelayFastEndTest,
    ::testing::Values(
        EndCase{"Complete", RELAY_EVENT_COMPLETE, 1000, true, TS_FINISHED, 1000, u""},
        EndCase{"Refused", RELAY_EVENT_FAILED, 400, true, TS_FAILED, 400, u"HTTP 404 Not Found"},
        EndCase{"ErrorWithoutReasonExport", RELAY_EVENT_ERROR, 400, false, TS_FAILED, 400, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayEngineTest, AFailureWhileRunningIsReportedOnlyWithTheLibrarysReason) {
  fake.failReason = u"connection refused by 127.0.0.1:9";
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  fake.Fire(RELAY_EVENT_ERROR, fake.LastHandle());
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_FAILED));
  // This is the first record read after the status turned to failed, so the reason must be in
  // place no later than the status.
  DownTaskStatus status;
  ASSERT_EQ(engine.QueryTask(task.handle, status), 1);
  EXPECT_EQ(Narrow(status.failReason), "connection refused by 127.0.0.1:9");
  // One request for one failure: the engine keeps the text, and the repeated queries of the wait
  // and the test do not ask the library again.
  EXPECT_EQ(fake.CountCalls("reason:" + std::to_string(fake.LastHandle())), 1);
}

// The engine tells each settled end of a task (a refused start, a stop carried out, a failure or
// completion with the figures of its end in place), so that the worker reports it at once: what a
// query answers when the notice comes is already the end.
TEST(RelayEngineEndNotice, TellsEverySettledEndOnceWithItsFiguresInPlace) {
  CTempFolder temp;
  CFakeRelay fake;
  // The mutex, condition variable and list are declared before the engine and so are destroyed
  // after it; a notice that comes late still finds them alive.
  std::mutex mutex;
  std::condition_variable told;
  std::vector<std::int32_t> statuses;
  // The notice needs the engine, which does not exist yet when the lambda is written. The pointer
  // is set right after construction, before there is a task whose end could be told.
  CRelayEngine* self = nullptr;
  CRelayEngine engine(fake.Binder(), [&](EngineTaskHandle handle) {
    DownTaskStatus status;
    // QueryTask is called from inside the notice, so the engine must not hold a lock there that
    // QueryTask needs. The test's own mutex is taken only afterwards, and -1 records a query that
    // was not answered.
    const bool answered = self->QueryTask(handle, status) != 0;
    std::lock_guard<std::mutex> guard(mutex);
    statuses.push_back(answered ? status.status : -1);
    told.notify_all();
  });
  self = &engine;
  auto waitForTold = [&](std::size_t count) {
    std::unique_lock<std::mutex> guard(mutex);
    return told.wait_for(guard, TEST_WAIT, [&] { return statuses.size() >= count; });
  };
  fake.refuseStart = true;
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(waitForTold(1));
  {
    std::lock_guard<std::mutex> guard(fake.lock);
    fake.refuseStart = false;
  }
  ASSERT_EQ(engine.StartTask(task.handle), 1);
  // The stop has to meet a running task; with nothing running it would change nothing and there
  // would be no second end to wait for.
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  ASSERT_EQ(engine.StopTask(task.handle), 1);
  ASSERT_TRUE(waitForTold(2));
  ASSERT_EQ(engine.StartTask(task.handle), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  RelayTaskInfo info{};
  info.totalSize = 1000;
  info.received = 1000;
  info.status = 7;
  fake.SetQueryAnswer(true, info);
  fake.Fire(RELAY_EVENT_COMPLETE, fake.LastHandle());
  ASSERT_TRUE(waitForTold(3));
  DownTaskStatus finished;
  ASSERT_EQ(engine.QueryTask(task.handle, finished), 1);
  EXPECT_EQ(finished.totalDownload, 1000);
  // The service is ended before the list is compared, so a repeated notice given up to then would
  // appear in it. Exact equality thus shows one notice for each of the three ends, in order.
  engine.UnInit();
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(statuses, (std::vector<std::int32_t>{TS_FAILED, TS_STOPPED, TS_FINISHED}));
}

TEST_F(RelayEngineTest, UnInitEndsTheServiceAndClosesTheLibrary) {
  DownTask task = Task(u"relay://a", temp.Wide("a"));
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(WaitForStatus(engine, fake, task.handle, TS_DOWNLOADING));
  // The count is read before TearDown calls UnInit again. After the end the engine no longer
  // answers for a handle that was valid a moment ago.
  EXPECT_EQ(engine.UnInit(), 1);
  EXPECT_EQ(fake.CountCalls("pclose"), 1);
  DownTaskStatus status;
  EXPECT_EQ(engine.QueryTask(task.handle, status), 0);
}

}  // namespace
