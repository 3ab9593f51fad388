// The Relay service against a fake library: ids, threads, command order, refusals, progress,
// library events, a failed load and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_relay.h"
#include "platform/path.h"
#include "relay_service/relay_service.h"
#include "thread_count.h"

namespace {

using test_support::ThreadCount;

RelayTaskInfo Block(std::int64_t total, std::int64_t received, std::int32_t status,
                    std::uint32_t speed = 0) {
  RelayTaskInfo info{};
  info.totalSize = total;
  info.received = received;
  info.status = status;
  info.speed = speed;
  return info;
}

class RelayServiceTest : public ::testing::Test {
 protected:
  std::uint32_t Add(const char16_t* link = u"http://example.test/a.bin",
                    const char16_t* installDir = u"") {
    return service->AddItem(link, u"/tmp/relay-test-target.bin", log.Callback(), 7, installDir);
  }
  CRelayItemNormal* Item(std::uint32_t id) {
    CRelayItemNormal* item = nullptr;
    return service->FindItem(id, &item) ? item : nullptr;
  }
  // Commands run one at a time in order: once a later item's start is seen, all before it ran.
  void Drain() {
    const std::uint32_t marker = Add(u"http://example.test/marker");
    ASSERT_NE(marker, 0u);
    ASSERT_TRUE(fake.WaitForCall("start:relay://k=1|http://example.test/marker|"
                                 "/tmp/relay-test-target.bin|10|0|QuickInst"));
  }
  std::uint32_t AddRunning() {
    const std::uint32_t id = Add();
    EXPECT_TRUE(WaitForState(id, RIS_RUNNING));
    return id;
  }
  bool WaitForState(std::uint32_t id, std::int32_t state) {
    return WaitForItemState(*service, fake, id, state);
  }

  CFakeRelay fake;
  CNotifyLog log;
  std::unique_ptr<CRelaySvrNormal> service =
      std::make_unique<CRelaySvrNormal>(fake.Binder(), TEST_CYCLE_MS);
};

TEST_F(RelayServiceTest, IdsStartAtOneAndThreadsStartOnce) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no thread listing";
  fake.HoldLoad();
  // A sanitizer may start a helper thread of its own with the first thread of the process.
  std::thread([] {}).join();
  const int before = ThreadCount();
  EXPECT_EQ(Add(), 1u);
  EXPECT_EQ(ThreadCount(), before + 2);
  EXPECT_EQ(Add(), 2u);
  EXPECT_EQ(ThreadCount(), before + 2);
  fake.ReleaseLoad();
  ASSERT_TRUE(WaitForState(2, RIS_RUNNING));
  EXPECT_EQ(fake.BinderCalls(), 1);
  EXPECT_EQ(fake.CountCalls("init2:"), 1);
}

TEST_F(RelayServiceTest, CommandsQueuedDuringLoadRunAfterItInOrder) {
  fake.HoldLoad();
  const std::uint32_t first = Add(u"relay://one");
  const std::uint32_t second = Add(u"HTTPS://two");
  ASSERT_TRUE(service->StopItem(first));
  ASSERT_TRUE(service->RemoveItem(second));
  // The load is under way while the commands queue up.
  {
    std::unique_lock<std::mutex> guard(fake.lock);
    ASSERT_TRUE(fake.changed.wait_for(guard, TEST_WAIT, [&] { return fake.binderCalls == 1; }));
  }
  EXPECT_TRUE(fake.Calls().empty());
  fake.ReleaseLoad();
  ASSERT_TRUE(fake.WaitForCall("close:102"));
  const std::vector<std::string> expected = {
      "init2:from=nuvogame|0|NuvoGame",
      "config:0|20|0|5|45|0",
      "start:relay://one|k=1||/tmp/relay-test-target.bin|10|0|QuickInst",
      "start:relay://k=1|HTTPS://two|/tmp/relay-test-target.bin|10|0|QuickInst",
      "stop:101",
      "stop:102",
      "remove:102",
      "close:102",
  };
  EXPECT_EQ(fake.Calls(), expected);
  Drain();
  EXPECT_TRUE(log.Has(first, RELAY_NOTIFY_STOPPED));
  EXPECT_EQ(Item(first)->GetState(), RIS_STOPPED);
  EXPECT_EQ(Item(second), nullptr);
  EXPECT_TRUE(log.Has(second, RELAY_NOTIFY_REMOVED));
}

TEST_F(RelayServiceTest, StopRefusedByLibraryKeepsStateAfterStopQueuedNotice) {
  fake.refuseStop = true;
  const std::uint32_t id = AddRunning();
  ASSERT_TRUE(service->StopItem(id));
  // Code 5 is given on the caller's thread, before the library has been asked.
  EXPECT_TRUE(log.Has(id, RELAY_NOTIFY_STOP_QUEUED));
  Drain();
  EXPECT_EQ(fake.CountCalls("stop:"), 1);
  EXPECT_EQ(Item(id)->GetState(), RIS_RUNNING);
  EXPECT_FALSE(log.Has(id, RELAY_NOTIFY_STOPPED));
}

struct RemovalCase {
  const char* name;
  bool refuseStop, refuseRemove, refuseClose;
  std::vector<std::string> calls;
};

class RelayRemovalTest : public RelayServiceTest,
                         public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RelayRemovalTest, RefusedStepKeepsTheItemFindable) {
  const RemovalCase& c = GetParam();
  fake.refuseStop = c.refuseStop;
  fake.refuseRemove = c.refuseRemove;
  fake.refuseClose = c.refuseClose;
  const std::uint32_t id = AddRunning();
  ASSERT_TRUE(service->RemoveItem(id));
  Drain();
  std::vector<std::string> seen;
  for (const std::string& call : fake.Calls()) {
    if (call.rfind("stop:", 0) == 0 || call.rfind("remove:", 0) == 0 ||
        call.rfind("close:", 0) == 0) {
      seen.push_back(call);
    }
  }
  EXPECT_EQ(seen, c.calls);
  ASSERT_NE(Item(id), nullptr);
  EXPECT_EQ(Item(id)->GetState(), RIS_RUNNING);
  EXPECT_FALSE(log.Has(id, RELAY_NOTIFY_REMOVED));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RelayRemovalTest,
    ::testing::Values(RemovalCase{"stop", true, false, false, {"stop:101"}},
                      RemovalCase{"remove", false, true, false, {"stop:101", "remove:101"}},
                      RemovalCase{"close", false, false, true,
                                  {"stop:101", "remove:101", "close:101"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayServiceTest, AcceptedRemovalLeavesTheTableButTheItemStaysValid) {
  const std::uint32_t id = AddRunning();
  CRelayItemNormal* item = Item(id);
  ASSERT_TRUE(service->RemoveItem(id));
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_REMOVED));
  Drain();
  EXPECT_EQ(Item(id), nullptr);
  EXPECT_EQ(item->GetState(), RIS_REMOVED);
  EXPECT_FALSE(service->StopItem(id));
  EXPECT_FALSE(service->StartItem(id));
  EXPECT_FALSE(service->RemoveItem(id));
}

TEST_F(RelayServiceTest, StartAfterStopHandsTheSameRewrittenLinkAndStoresTheNewHandle) {
  const std::uint32_t id = AddRunning();
  EXPECT_EQ(Item(id)->taskHandle.load(), 101u);
  ASSERT_TRUE(service->StopItem(id));
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_STOPPED));
  ASSERT_TRUE(service->StartItem(id));
  ASSERT_TRUE(WaitForState(id, RIS_RUNNING));
  EXPECT_EQ(Item(id)->taskHandle.load(), 102u);
  EXPECT_EQ(fake.CountCalls("start:relay://k=1|http://example.test/a.bin|"), 2);
  // A start for a running item does nothing.
  ASSERT_TRUE(service->StartItem(id));
  Drain();
  EXPECT_EQ(fake.CountCalls("start:relay://k=1|http://example.test/a.bin|"), 2);
  EXPECT_EQ(Item(id)->GetUrl(), std::u16string(u"http://example.test/a.bin"));
}

TEST_F(RelayServiceTest, RefusedOrImpossibleStartNotifiesTwoAndLeavesTheState) {
  fake.refuseStart = true;
  const std::uint32_t refused = Add();
  ASSERT_TRUE(log.WaitFor(refused, RELAY_NOTIFY_FAILED));
  EXPECT_EQ(Item(refused)->GetState(), RIS_QUEUED);
  EXPECT_EQ(Item(refused)->taskHandle.load(), 0u);
}

TEST_F(RelayServiceTest, LibraryWithoutStartTaskBindsButEveryStartFails) {
  fake.Template().PPStartTask = nullptr;
  fake.Template().PPInit2 = nullptr;
  fake.Template().PPSetConfig = nullptr;
  const std::uint32_t id = Add();
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_FAILED));
  EXPECT_EQ(Item(id)->GetState(), RIS_QUEUED);
  EXPECT_EQ(fake.CountCalls("init2:"), 0);
  EXPECT_EQ(fake.CountCalls("config:"), 0);
}

struct ProgressCase {
  const char* name;
  std::int64_t total, received;
  double percent;
};

class RelayProgressTest : public RelayServiceTest,
                          public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RelayProgressTest, PercentFromTheQueryBlock) {
  const ProgressCase& c = GetParam();
  fake.SetQueryAnswer(true, Block(c.total, c.received, RELAY_STATUS_TRANSFERRING, 4321));
  const std::uint32_t id = AddRunning();
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_PROGRESS));
  EXPECT_EQ(Item(id)->GetPercent(), c.percent);
  EXPECT_EQ(Item(id)->GetTotalSize(), c.total);
  EXPECT_EQ(Item(id)->GetReceived(), c.received);
  EXPECT_EQ(Item(id)->GetSpeed(), 4321u);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RelayProgressTest,
    ::testing::Values(ProgressCase{"TotalZero", 0, 0, 0.0},
                      ProgressCase{"TotalZeroBytesReceived", 0, 500, 0.0},
                      ProgressCase{"Quarter", 400, 100, 25.0},
                      ProgressCase{"Third", 3, 1, 100.0 / 3.0},
                      ProgressCase{"Complete", 1000, 1000, 100.0},
                      ProgressCase{"BeyondTotal", 1000, 1001, 100.0},
                      // Negative counts compare as huge unsigned values.
                      ProgressCase{"NegativeReceived", 1000, -1, 100.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayServiceTest, ProgressDoesNotMoveForOtherStatusOrFailedQuery) {
  fake.SetQueryAnswer(true, Block(100, 50, RELAY_STATUS_TRANSFERRING));
  const std::uint32_t id = AddRunning();
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_PROGRESS));
  ASSERT_EQ(Item(id)->GetPercent(), 50.0);
  const std::size_t before = log.Codes(id).size();
  fake.SetQueryAnswer(true, Block(100, 90, 6));
  ASSERT_TRUE(fake.WaitForQueries(3));
  fake.SetQueryAnswer(false, Block(100, 95, RELAY_STATUS_TRANSFERRING));
  ASSERT_TRUE(fake.WaitForQueries(3));
  EXPECT_EQ(Item(id)->GetPercent(), 50.0);
  // Settle the last poll before counting notifications.
  Drain();
  std::size_t progress = 0;
  const auto codes = log.Codes(id);
  for (std::size_t i = before; i < codes.size(); ++i) progress += codes[i] == RELAY_NOTIFY_PROGRESS;
  EXPECT_EQ(progress, 0u);
}

TEST_F(RelayServiceTest, LibraryEventsSetStateAndNotify) {
  const std::uint32_t a = AddRunning();
  const std::uint32_t b = AddRunning();
  const std::uint32_t c = AddRunning();
  const std::uint32_t hA = Item(a)->taskHandle, hB = Item(b)->taskHandle, hC = Item(c)->taskHandle;
  fake.Fire(RELAY_EVENT_COMPLETE, hA);
  fake.Fire(RELAY_EVENT_FAILED, hB);
  fake.Fire(RELAY_EVENT_ERROR, hC);
  EXPECT_EQ(Item(a)->GetState(), RIS_FINISHED);
  EXPECT_EQ(Item(b)->GetState(), RIS_FAILED);
  EXPECT_EQ(Item(c)->GetState(), RIS_FAILED);
  EXPECT_TRUE(log.Has(a, RELAY_NOTIFY_COMPLETE));
  EXPECT_TRUE(log.Has(b, RELAY_NOTIFY_FAILED));
  EXPECT_TRUE(log.Has(c, RELAY_NOTIFY_ERROR));
  // Events are applied whatever the state; other types and unknown handles change nothing.
  fake.Fire(RELAY_EVENT_ERROR, hA);
  EXPECT_EQ(Item(a)->GetState(), RIS_FAILED);
  fake.Fire(7, hB);
  fake.Fire(RELAY_EVENT_COMPLETE, 999);
  fake.Fire(RELAY_EVENT_COMPLETE, 0);
  EXPECT_EQ(Item(b)->GetState(), RIS_FAILED);
  CRelaySvrNormal::OnRelayTaskEvent(RELAY_EVENT_COMPLETE, hB, nullptr);
  EXPECT_EQ(Item(b)->GetState(), RIS_FAILED);
}

TEST_F(RelayServiceTest, EventReportedBeforeTheStartReturnedIsNotLost) {
  fake.eventDuringStart = RELAY_EVENT_COMPLETE;
  const std::uint32_t id = Add();
  ASSERT_TRUE(log.WaitFor(id, RELAY_NOTIFY_COMPLETE));
  Drain();
  EXPECT_EQ(Item(id)->GetState(), RIS_FINISHED);
}

TEST_F(RelayServiceTest, FinishedItemWithoutExistingInstallFolderStaysFinished) {
  const std::uint32_t id = Add(u"http://example.test/a.bin", u"/nonexistent/relay/install");
  ASSERT_TRUE(WaitForState(id, RIS_RUNNING));
  EXPECT_EQ(Item(id)->GetInstallDir(),
            u"/nonexistent/relay/install" + std::u16string(1, platform::PATH_SEPARATOR));
  fake.Fire(RELAY_EVENT_COMPLETE, Item(id)->taskHandle);
  EXPECT_EQ(Item(id)->GetState(), RIS_FINISHED);
  EXPECT_FALSE(log.Has(id, RELAY_NOTIFY_INSTALLING));
}

TEST_F(RelayServiceTest, LibraryMissingDropsEveryItemAndRefusesLaterAdds) {
  fake.HoldLoad();
  fake.SetMissing(true);
  const std::uint32_t first = Add();
  const std::uint32_t second = Add();
  ASSERT_EQ(second, 2u);
  fake.ReleaseLoad();
  ASSERT_TRUE(log.WaitFor(first, RELAY_NOTIFY_DROPPED));
  ASSERT_TRUE(log.WaitFor(second, RELAY_NOTIFY_DROPPED));
  EXPECT_EQ(Item(first), nullptr);
  EXPECT_EQ(Item(second), nullptr);
  EXPECT_EQ(Add(), 0u);
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(service->Shutdown());
}

TEST_F(RelayServiceTest, AddRefusesMissingLinkOrPath) {
  EXPECT_EQ(service->AddItem(nullptr, u"/tmp/x", nullptr, 0, u""), 0u);
  EXPECT_EQ(service->AddItem(u"http://a", nullptr, nullptr, 0, u""), 0u);
  EXPECT_FALSE(service->ReservedItemOp(1));
  EXPECT_EQ(fake.BinderCalls(), 0);
}

TEST_F(RelayServiceTest, ShutdownWithNoItemWaitsForNothing) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(service->Shutdown());
  // Well under one of the bounded waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  service->Unbind();
  EXPECT_EQ(fake.BinderCalls(), 0);
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(RelayServiceTest, ShutdownDropsItemsEndsThreadsAndUnbindCloses) {
  const std::uint32_t id = AddRunning();
  EXPECT_TRUE(service->Shutdown());
  EXPECT_TRUE(log.Has(id, RELAY_NOTIFY_DROPPED));
  EXPECT_EQ(Item(id), nullptr);
  const int queries = fake.queries;
  service->Unbind();
  EXPECT_FALSE(service->HasBinding());
  EXPECT_EQ(fake.CountCalls("pclose"), 1);
  // Used once: nothing brings the threads or the library back.
  EXPECT_EQ(Add(), 0u);
  service.reset();
  EXPECT_EQ(fake.BinderCalls(), 1);
  EXPECT_EQ(fake.queries, queries);
}

TEST_F(RelayServiceTest, LibraryStaysLoadedWhileAThreadIsStillInsideIt) {
  fake.holdStart = true;
  CRelaySvrNormal quick(fake.Binder(), TEST_CYCLE_MS, 20);
  const std::uint32_t id = quick.AddItem(u"http://a", u"/tmp/x", log.Callback(), 0, u"");
  ASSERT_TRUE(fake.WaitForCall("entered-start"));
  EXPECT_TRUE(quick.Shutdown());
  EXPECT_TRUE(log.Has(id, RELAY_NOTIFY_DROPPED));
  quick.Unbind();
  EXPECT_TRUE(quick.HasBinding());
  EXPECT_EQ(fake.CountCalls("pclose"), 0);
  fake.ReleaseStart();
  ASSERT_TRUE(fake.WaitForCall("start:relay://k=1|http://a|/tmp/x|10|0|QuickInst"));
  EXPECT_EQ(fake.CountCalls("pclose"), 0);
}

TEST_F(RelayServiceTest, DestructorClosesTheLibraryOnceTheThreadHasLeftIt) {
  fake.holdStart = true;
  auto quick = std::make_unique<CRelaySvrNormal>(fake.Binder(), TEST_CYCLE_MS, 20);
  quick->AddItem(u"http://a", u"/tmp/x", nullptr, 0, u"");
  ASSERT_TRUE(fake.WaitForCall("entered-start"));
  quick->Shutdown();
  quick->Unbind();
  EXPECT_EQ(fake.CountCalls("pclose"), 0);
  fake.ReleaseStart();
  quick.reset();
  EXPECT_EQ(fake.CountCalls("pclose"), 1);
}

TEST_F(RelayServiceTest, LoadRelayTwiceBindsOnce) {
  EXPECT_TRUE(service->LoadRelay());
  EXPECT_TRUE(service->LoadRelay());
  EXPECT_EQ(fake.BinderCalls(), 1);
  EXPECT_EQ(fake.CountCalls("init2:"), 1);
  service->Unbind();
  EXPECT_EQ(fake.CountCalls("pclose"), 1);
}

}  // namespace

namespace {

// A start and a task's end are taken up at once, not at the command thread's next cycle (here
// far longer than the test's bound): a download's end is reported as soon as it is settled.
TEST(RelayServiceWake, AStartAndAnEndDoNotWaitForTheCycle) {
  CFakeRelay fake;
  std::mutex mutex;
  std::condition_variable told;
  std::vector<std::uint32_t> ended;
  CRelaySvrNormal service(fake.Binder(), 60000);
  service.SetTaskEndNotice([&](std::uint32_t id) {
    std::lock_guard<std::mutex> guard(mutex);
    ended.push_back(id);
    told.notify_all();
  });
  const std::uint32_t first = service.AddItem(u"http://example.test/a.bin", u"/tmp/relay-wake-a",
                                              RelayItemCallback{}, 0, u"");
  ASSERT_TRUE(fake.WaitForCall(
      "start:relay://k=1|http://example.test/a.bin|/tmp/relay-wake-a|10|0|QuickInst"));
  const std::uint32_t second = service.AddItem(u"http://example.test/b.bin", u"/tmp/relay-wake-b",
                                               RelayItemCallback{}, 0, u"");
  ASSERT_TRUE(fake.WaitForCall(
      "start:relay://k=1|http://example.test/b.bin|/tmp/relay-wake-b|10|0|QuickInst"));
  fake.Fire(RELAY_EVENT_COMPLETE, fake.LastHandle());
  {
    std::unique_lock<std::mutex> guard(mutex);
    ASSERT_TRUE(told.wait_for(guard, TEST_WAIT, [&] { return !ended.empty(); }));
    EXPECT_EQ(ended, (std::vector<std::uint32_t>{second}));
  }
  EXPECT_NE(first, second);
  service.Shutdown();
}

}  // namespace
