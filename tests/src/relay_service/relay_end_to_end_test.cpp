// The peer-to-peer engine with the real Relay library downloading from a loopback HTTP server:
// a relay link to completion, stop and resume of the same link, delete, and a refused download.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/path.h"
#include "engines/relay/relay_engine.h"
#include "relay_built_library.h"
#include "relay_test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILE_SIZE = 1024 * 1024;
// A quarter of FILE_SIZE, so a stalled task reports exactly 25 percent: 262144 of 1048576 bytes.
constexpr std::size_t STALL_AT = 256 * 1024;
constexpr auto WAIT = std::chrono::seconds(20);

// Serves /file.bin; a request without a range stops after STALL_AT bytes while the gate is shut.
class CLoopbackServer {
 public:
  CLoopbackServer() : data(FILE_SIZE, '\0') {
    // The fixed seed gives the same bytes on every run, and their variety makes a block written at
    // the wrong offset show up when the saved file is compared.
    std::uint32_t x = 12345;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    server.Get("/file.bin", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string range = request.get_header_value("Range");
      {
        std::lock_guard<std::mutex> guard(lock);
        ranges.push_back(range);
      }
      // Only a request without a Range header can stall. A resumed download sends one, so it runs
      // to the end even though the gate is still shut.
      const bool stall = range.empty();
      response.set_header("ETag", "\"v1\"");
      response.set_content_provider(
          data.size(), "application/octet-stream",
          [this, stall](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Returning false ends the response early, which happens when the client has gone or
            // the gate stays shut for the whole of WAIT.
            if (stall && offset >= STALL_AT && !WaitForGate(sink)) return false;
            std::size_t count = std::min<std::size_t>(length, 64 * 1024);
            // Trims the block so that none crosses STALL_AT; the client then holds exactly that
            // many bytes while it waits. The offset test also keeps the subtraction from wrapping
            // round.
            if (stall && offset < STALL_AT) count = std::min(count, STALL_AT - offset);
            served += count;
            return sink.write(data.data() + offset, count);
          });
    });
    port = server.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on; connections wait in its backlog until the loop runs.
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~CLoopbackServer() {
    // The gate opens first so that a handler waiting in WaitForGate returns. Then stop() ends the
    // listening loop, and the join must finish before the members used by the thread are
    // destroyed.
    OpenGate();
    server.stop();
    thread.join();
  }

  void OpenGate() {
    {
      // The flag changes under the same mutex that WaitForGate holds while testing it, so the
      // wake-up cannot fall between its test and its wait.
      std::lock_guard<std::mutex> guard(lock);
      gateOpen = true;
    }
    gateChanged.notify_all();
  }
  std::vector<std::string> Ranges() {
    std::lock_guard<std::mutex> guard(lock);
    return ranges;
  }
  std::u16string Link(const std::string& form, const std::string& path = "/file.bin") const {
    const std::string text = form + "127.0.0.1:" + std::to_string(port) + path;
    return std::u16string(text.begin(), text.end());
  }

  std::string data;
  std::atomic<std::size_t> served{0};

 private:
  // Bounded in slices, so that a client that went away ends the handler.
  bool WaitForGate(httplib::DataSink& sink) {
    // wait_for gives the mutex up while it sleeps, so OpenGate, Ranges and other requests can
    // still get in.
    std::unique_lock<std::mutex> guard(lock);
    const auto end = std::chrono::steady_clock::now() + WAIT;
    while (!gateOpen && std::chrono::steady_clock::now() < end) {
      if (!sink.is_writable()) return false;
      gateChanged.wait_for(guard, std::chrono::milliseconds(20));
    }
    return gateOpen;
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex lock;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  std::vector<std::string> ranges;
};

class RelayEndToEndTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the engine is shut down while the server and the
  // temporary folder still exist.
  void TearDown() override { engine.UnInit(); }

  // The engine has no events: its state is read as the task manager reads it, in a bounded loop.
  template <typename Done>
  bool Await(EngineTaskHandle handle, Done done) {
    // Calls done after each query, also when the task is not found, so a caller can wait for a
    // task to disappear. The result is false once WAIT has passed.
    const auto end = std::chrono::steady_clock::now() + WAIT;
    while (std::chrono::steady_clock::now() < end) {
      DownTaskStatus status;
      const bool found = engine.QueryTask(handle, status) != 0;
      if (done(found, status)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool AwaitStatus(EngineTaskHandle handle, std::int32_t wanted) {
    return Await(handle, [&](bool found, const DownTaskStatus& s) {
      return found && s.status == wanted;
    });
  }
  bool AwaitStalled(EngineTaskHandle handle) {
    return Await(handle, [&](bool found, const DownTaskStatus& s) {
      // With the gate shut the count cannot go past STALL_AT, so equality marks a steady state and
      // not a moment that polling might miss.
      return found && s.status == TS_DOWNLOADING && s.totalDownload == std::int64_t(STALL_AT);
    });
  }
  DownTaskStatus Query(EngineTaskHandle handle) {
    DownTaskStatus status;
    EXPECT_EQ(engine.QueryTask(handle, status), 1);
    return status;
  }
  bool SideFilesExist(const fs::path& target) {
    // All three must be present here, while AnySideFileExists needs just one. The two are
    // therefore not opposites: a cleanup is proved by the second returning false, not by the
    // first.
    for (const char* suffix : {".P2P", ".mem", ".trt"}) {
      if (!fs::exists(target.string() + suffix)) return false;
    }
    return true;
  }
  bool AnySideFileExists(const fs::path& target) {
    for (const char* suffix : {".P2P", ".mem", ".trt"}) {
      if (fs::exists(target.string() + suffix)) return true;
    }
    return false;
  }

  CTempFolder temp;
  CLoopbackServer server;
  // Declared last and so destroyed first, before the server and folder its tasks use.
  CRelayEngine engine{BuiltRelayBinder()};
};

TEST_F(RelayEndToEndTest, RelayLinkDownloadsToCompletion) {
  // The first request for a new file has no range and would stop at STALL_AT if the gate were
  // shut.
  server.OpenGate();
  const fs::path target = temp.Path() / "complete.bin";
  DownTask task;
  task.url = server.Link("relay://");
  task.savePath = Wide(target);
  ASSERT_EQ(engine.Init(), 1);
  ASSERT_EQ(engine.CreateTask(task), 1);
  // Done before any progress query could see it, and still reported with its sizes.
  DownTaskStatus finished;
  // Keeps the very status that met the condition, so the size checks below need no second query.
  ASSERT_TRUE(Await(task.handle, [&](bool found, const DownTaskStatus& s) {
    finished = s;
    return found && s.status == TS_FINISHED;
  }));
  EXPECT_EQ(finished.totalSize, std::int64_t(FILE_SIZE));
  EXPECT_EQ(finished.totalDownload, std::int64_t(FILE_SIZE));
  EXPECT_EQ(finished.percent, 100.0);
  EXPECT_EQ(ReadAll(target), server.data);
  EXPECT_FALSE(AnySideFileExists(target));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(RelayEndToEndTest, ALinkTheLibraryRefusesFailsWithTheWorkersReason) {
  DownTask task;
  // Options only: no address to fetch.
  task.url = u"relay://k=1";
  task.savePath = temp.Wide("refused.bin");
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(AwaitStatus(task.handle, TS_FAILED));
  EXPECT_EQ(Query(task.handle).failReason, u"the relay library refused the link");
  // The refusal comes before any working file or side file is created.
  EXPECT_TRUE(Listing(temp.Path()).empty());
}

TEST_F(RelayEndToEndTest, StopThenResumeOfTheSameLinkContinuesFromTheCheckpoint) {
  const fs::path target = temp.Path() / "resumed.bin";
  DownTask task;
  task.url = server.Link("relay://http://");
  task.savePath = Wide(target);
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(AwaitStalled(task.handle));
  const DownTaskStatus running = Query(task.handle);
  EXPECT_EQ(running.totalSize, std::int64_t(FILE_SIZE));
  // 262144 / 1048576 is 0.25.
  EXPECT_EQ(running.percent, 25.0);

  ASSERT_EQ(engine.StopTask(task.handle), 1);
  ASSERT_TRUE(AwaitStatus(task.handle, TS_STOPPED));
  const DownTaskStatus stopped = Query(task.handle);
  // Stopping keeps the progress count, and the later start builds on it.
  EXPECT_EQ(stopped.totalDownload, std::int64_t(STALL_AT));
  EXPECT_EQ(stopped.speed, 0);
  EXPECT_TRUE(SideFilesExist(target));
  // The checkpoint holds the byte count as decimal text with a newline, here "262144\n", and
  // agrees with the size of the .part file.
  EXPECT_EQ(ReadAll(target.string() + ".mem"), std::to_string(STALL_AT) + "\n");
  // Until every byte is there, nothing is under the target's own name.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target.string() + ".part"), STALL_AT);

  // Taken once the task has stopped, so that the difference further down counts only what the
  // resumed request was sent.
  const std::size_t servedBefore = server.served;
  ASSERT_EQ(engine.StartTask(task.handle), 1);
  ASSERT_TRUE(AwaitStatus(task.handle, TS_FINISHED));
  EXPECT_EQ(ReadAll(target), server.data);
  const auto ranges = server.Ranges();
  ASSERT_EQ(ranges.size(), 2u);
  // The first request asked for the whole file; the second starts at the first missing byte,
  // "bytes=262144-".
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(STALL_AT) + "-");
  // 1048576 - 262144 = 786432 bytes: none of the first quarter is sent again.
  EXPECT_EQ(server.served - servedBefore, FILE_SIZE - STALL_AT);
  EXPECT_FALSE(AnySideFileExists(target));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(RelayEndToEndTest, DeleteRemovesTheSideFilesAndKeepsTheWorkingFile) {
  const fs::path target = temp.Path() / "deleted.bin";
  DownTask task;
  task.url = server.Link("http://");
  task.savePath = Wide(target);
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(AwaitStalled(task.handle));
  ASSERT_TRUE(SideFilesExist(target));

  ASSERT_EQ(engine.DeleteTask(task.handle, 1), 1);
  // The side files must be gone as soon as DeleteTask returns, although the task itself may still
  // be known for a while; the wait below covers that.
  EXPECT_FALSE(AnySideFileExists(target));
  ASSERT_TRUE(Await(task.handle, [](bool found, const DownTaskStatus&) { return !found; }));
  // Stopping the transfer inside the removal brings none of them back.
  EXPECT_FALSE(AnySideFileExists(target));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target.string() + ".part"), STALL_AT);
}

TEST_F(RelayEndToEndTest, MissingFileFailsTheTask) {
  DownTask task;
  // No handler is registered for this path, so the HTTP server answers 404 by itself.
  task.url = server.Link("relay://", "/missing.bin");
  task.savePath = temp.Wide("missing.bin");
  ASSERT_EQ(engine.CreateTask(task), 1);
  ASSERT_TRUE(AwaitStatus(task.handle, TS_FAILED));
  EXPECT_EQ(Query(task.handle).failReason, u"HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(temp.Path() / "missing.bin"));
}

}  // namespace
