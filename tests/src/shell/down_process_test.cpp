// The process object and its window over the in-memory engine: the window's timer and fetch
// steps, the "addfw" action and the order of the shutdown. The process gets folders of its own
// (runtime and settings), so its lock and its endpoint never meet a real worker's.
#include <gtest/gtest.h>

#include <memory>

#include "fake_engine.h"
#include "http/nuvo_game_http.h"
#include "platform/event.h"
#include "platform/message_loop.h"
#include "private_folders.h"
#include "shell/down_process.h"
#include "thunder_module/module_fetch.h"

namespace {

const CPrivateFolders folders("nuvo-process-test-");

// Takes what is in the thread's queue; true when a quit was among it.
bool TakeQueuedQuit(int* exitCode = nullptr) {
  bool quit = false;
  platform::MSG message;
  while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      if (exitCode != nullptr) *exitCode = static_cast<int>(message.wParam);
    }
  }
  return quit;
}

class DownProcess : public ::testing::Test {
 protected:
  void SetUp() override { TakeQueuedQuit(); }
  void TearDown() override { TakeQueuedQuit(); }

  LRESULT Send(UINT message, WPARAM wParam) {
    LRESULT result = -1;
    EXPECT_TRUE(process->GetWindow().ProcessWindowMessage(nullptr, message, wParam, 0, result, 0));
    return result;
  }

  CFakeServices services;
  std::unique_ptr<CDownProcess> process =
      std::make_unique<CDownProcess>(nullptr, u"", 0, services);
};

TEST_F(DownProcess, EachTimerIdHasItsOwnStepAndOthersNone) {
  // A downloading task, so that a poll shows as a report. No client holds endpoint 1 here, so
  // the watchdog's step asks the thread to quit.
  process->GetTaskManager().StartDownload(u"t", u"http://h/f", u"/tmp/f");
  services.thunder.SetState(1, TS_DOWNLOADING, 100, 10);
  struct Case {
    UINT_PTR id;
    bool polls;
    bool quits;
  };
  const Case cases[] = {{100, false, true}, {101, true, false}, {102, false, false},
                        {0, false, false},  {99, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::size_t before = services.reports.size();
    EXPECT_EQ(Send(WM_TIMER, c.id), 0);
    EXPECT_EQ(services.reports.size() - before, c.polls ? 1u : 0u);
    EXPECT_EQ(TakeQueuedQuit(), c.quits);
  }
}

TEST_F(DownProcess, FetchStepsWithoutARecordStillCountAndTheFourthEndsTheWait) {
  for (int i = 0; i < 3; ++i) Send(WM_FETCH_XLMODULE, 0);
  EXPECT_EQ(process->GetWindow().GetFetchAttempts(), 3);
  // Now a fetch record with its event: the attempts are used up, so the step gives up.
  services.thunderModuleOk = false;
  process->GetTaskManager().Initialize();
  ModuleFetch* fetch = process->GetTaskManager().GetModuleFetch();
  ASSERT_NE(fetch, nullptr);
  fetch->event = std::make_shared<platform::CEvent>(false, false);
  Send(WM_FETCH_XLMODULE, 0);
  EXPECT_EQ(process->GetWindow().GetFetchAttempts(), 3);
  EXPECT_EQ(fetch->event->Wait(0), WAIT_OBJECT_0) << "the give-up step did not end the wait";
}

TEST_F(DownProcess, OnlyTheExactAddfwActionInitializesAgainAndQuits) {
  struct Case {
    const char16_t* commandLine;
    bool runs;
  };
  const Case cases[] = {{u"-action:addfw", true}, {u"-action:ADDFW", false},
                        {u"-type:addfw", false},  {u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.commandLine));
    const int before = services.firewallSteps;
    process->OnCommandLine(c.commandLine, TRUE);
    EXPECT_EQ(services.firewallSteps - before, c.runs ? 1 : 0);
    int exitCode = -1;
    EXPECT_EQ(TakeQueuedQuit(&exitCode), c.runs);
    if (c.runs) {
      EXPECT_EQ(exitCode, 0);
    }
  }
}

TEST_F(DownProcess, ShutdownStopsTheHttpLibraryThenTheTasksThenLeavesTheChannelAndTheWindow) {
  ASSERT_TRUE(process->InitInstance());
  ASSERT_TRUE(CIPCChannel::IsExist(4, nullptr));
  process->GetTaskManager().StartDownload(u"t", u"http://h/f", u"/tmp/f");  // arms the poll
  std::string seen;
  services.onKillTimer = [&] {
    // A request is taken only while the HTTP library runs (the address is never reached:
    // nothing listens on the discard port).
    const std::int32_t started = GetInstance()->GetRequester()->Download(
        nullptr, u"http://127.0.0.1:9/x", u"", 0, 0, [](const AT::HttpInfo&) {});
    seen = std::string(started ? "http running" : "http stopped") +
           (CIPCChannel::IsExist(4, nullptr) ? ", registered" : ", unregistered") +
           (process->GetWindow().IsWindow() ? ", window" : ", no window");
  };
  process->ExitInstance();
  EXPECT_EQ(seen, "http stopped, registered, window");
  EXPECT_FALSE(CIPCChannel::IsExist(4, nullptr));
  EXPECT_FALSE(process->GetWindow().IsWindow());
  EXPECT_EQ(services.thunder.calls.back(), "UnInit");
}

// A client holding endpoint 1 from this process.
class CClientEndpoint : public IIPCHandler {
 public:
  CClientEndpoint() { registered = channel.Register(1, this); }
  ~CClientEndpoint() { channel.Unregister(); }
  CIPCData OnReceive(const CIPCData&) override { return CIPCData(nullptr); }
  bool registered = false;

 private:
  CIPCChannel channel;
};

class DownProcessDuringTheFetch : public DownProcess,
                                  public ::testing::WithParamInterface<bool> {};

// With no client at all (the installer's "-action:addfw") the watchdog's quit waits for the
// fetch; a client that was there and went away ends the fetch, and every later step of it.
TEST_P(DownProcessDuringTheFetch, OnlyAClientThatLeftEndsTheFetch) {
  const bool clientWasThere = GetParam();
  auto client = clientWasThere ? std::make_unique<CClientEndpoint>() : nullptr;
  if (client) {
    ASSERT_TRUE(client->registered);
    EXPECT_EQ(Send(WM_TIMER, TIMER_CHECK_HOST), 0);
    EXPECT_FALSE(TakeQueuedQuit()) << "the client is there";
  }
  services.thunderModuleOk = false;
  process->GetTaskManager().Initialize();
  ModuleFetch* fetch = process->GetTaskManager().GetModuleFetch();
  ASSERT_NE(fetch, nullptr);
  fetch->event = std::make_shared<platform::CEvent>(false, false);
  client.reset();

  Send(WM_TIMER, TIMER_CHECK_HOST);
  EXPECT_TRUE(TakeQueuedQuit()) << "no client: the watchdog asks to quit either way";
  EXPECT_EQ(process->GetWindow().ClientLeft(), clientWasThere);
  EXPECT_EQ(fetch->event->Wait(0) == WAIT_OBJECT_0, clientWasThere);
  if (clientWasThere) {
    // The next fetch (addfw's second start-up) gives up at its first step.
    Send(WM_FETCH_XLMODULE, 0);
    EXPECT_EQ(fetch->event->Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(process->GetWindow().GetFetchAttempts(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, DownProcessDuringTheFetch, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "client_left" : "no_client_ever");
                         });

}  // namespace
