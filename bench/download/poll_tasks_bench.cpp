// PollTasks over many downloading tasks on an in-memory engine, with every report built and
// posted to a real endpoint 1 in another process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "download/down_task_manager.h"
#include "download/task_report.h"
#include "ipc/ipc_channel.h"
#include "platform/message_loop_frame.h"

namespace {

// Measures what one polling round costs when each task's status is turned into a report and sent
// to another process. main picks a fresh endpoint folder and forks the receiver, and only then
// lets the benchmarks run. In the first one the manager queries an engine that answers from the
// handle alone, so no real transfer adds to the time, and the services object forwards each report
// through the channel. The second benchmark builds one report without a channel, which shows how
// much of the round is formatting.
class CMemoryEngine : public CDownloadEngine {
 public:
  std::int32_t Init() override { return 1; }
  std::int32_t UnInit() override { return 1; }
  std::int32_t StartTask(EngineTaskHandle) override { return 1; }
  std::int32_t CreateTask(DownTask& task) override {
    task.handle = ++next;
    return 1;
  }
  std::int32_t StopTask(EngineTaskHandle) override { return 1; }
  std::int32_t DeleteTask(EngineTaskHandle, std::int32_t) override { return 1; }
  std::int32_t QueryTask(EngineTaskHandle h, DownTaskStatus& s) override {
    s.status = TS_DOWNLOADING;
    s.totalSize = 5368709120LL;
    // The LL constant keeps the product in 64 bits: handle 10000 gives 10,000,000,000, which 32
    // bits can't hold.
    s.totalDownload = 1000000LL * h;
    s.percent = 12.5;
    s.speed = 10485760;
    return 1;
  }
  std::int32_t SetDownloadSpeedLimit(std::int32_t) override { return 1; }
  std::int32_t SetUploadSpeedLimit(std::int32_t, std::int32_t) override { return 1; }

 private:
  EngineTaskHandle next = 0;
};

class CBenchServices : public IDownloadServices {
 public:
  explicit CBenchServices(CIPCChannel& channel) : channel(channel) {}
  bool CheckThunderModule() override { return false; }
  EnginePtr CreateEngine(EngineKind) override {
    // The engine is a member of this object, so the deleter does nothing. Each call hands out the
    // same engine, and the services must outlive the pointers.
    return EnginePtr(&engine, [](CDownloadEngine*) {});
  }
  void RunModuleFetch(ModuleFetch&) override {}
  void AddThunderFirewallException() override {}
  // The leading :: picks the free function; without it the name would find this member.
  void PostTaskReport(const DownTaskStatus& status) override { ::PostTaskReport(channel, status); }
  void PostTaskFailReason(const std::u16string&, const std::u16string&) override {}
  HWND ProcessWindow() override { return nullptr; }
  void SetWindowTimer(UINT_PTR, UINT) override {}
  void KillWindowTimer(UINT_PTR) override {}

 private:
  CIPCChannel& channel;
  CMemoryEngine engine;
};

class CDrain : public IIPCHandler {
 public:
  CIPCData OnReceive(const CIPCData&) override { return CIPCData(nullptr); }
};

// A child process that holds endpoint 1 and swallows the reports.
pid_t StartReceiver() {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Handler and channel are created after the fork, so they belong to the child alone. The loop
    // runs until main kills the process.
    CDrain drain;
    CIPCChannel channel;
    if (!channel.Register(1, &drain)) ::_exit(1);
    platform::CMessageLoop loop;
    loop.Run();
    ::_exit(0);
  }
  while (!CIPCChannel::IsExist(1, nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}

void BM_PollTasks(benchmark::State& state) {
  CIPCChannel channel;
  CBenchServices services(channel);
  // Declared after the services and the channel, so it is destroyed before the objects it uses.
  CDownTaskManager manager(services);
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    // The ids are plain ASCII, so widening them char by char gives valid UTF-16.
    const std::string id = "task-" + std::to_string(i);
    manager.StartDownload(std::u16string(id.begin(), id.end()),
                          u"relay://k=1|http://example.test/file.bin",
                          u"/home/player/games/file.bin");
  }
  for (auto _ : state) manager.PollTasks();
  // Rate plus invert gives time divided by tasks polled: 100 rounds over 10000 tasks in 2 s come
  // to 2 microseconds per task.
  state.counters["seconds_per_task"] = benchmark::Counter(
      count * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PollTasks)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildReportJson(benchmark::State& state) {
  DownTaskStatus s;
  s.taskId = u"task-12345";
  s.url = u"http://example.test/some/long/path/to/the/file.bin";
  s.savePath = u"/home/player/games/file.bin";
  s.status = TS_DOWNLOADING;
  s.totalSize = 5368709120LL;
  s.totalDownload = 123456789;
  s.percent = 33.333335876464844;
  s.speed = 10485760;
  for (auto _ : state) benchmark::DoNotOptimize(BuildReportJson(s));
}
BENCHMARK(BM_BuildReportJson);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/nuvo-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // Forked after the environment is set, so both processes inherit the same folder.
  const pid_t receiver = StartReceiver();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  ::kill(receiver, SIGKILL);
  ::waitpid(receiver, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
