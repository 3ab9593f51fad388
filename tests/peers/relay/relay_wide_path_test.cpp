// The Relay library as built, through its exports: a download lands intact under save paths
// whose names the ANSI code page cannot spell, with its side files beside it, and a large one
// split over several range connections writes every piece at its place.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "relay/relay_api.h"
#include "environment_override.h"
#include "read_all.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadAll;

std::u16string Wide(const fs::path& path) { return path.u16string(); }

constexpr auto WAIT = std::chrono::seconds(60);

using Init2Fn = decltype(&PPInit2);
using StartTaskFn = decltype(&PPStartTask);
using CloseHandleFn = decltype(&PPCloseHandle);
using CloseFn = decltype(&PPClose);

struct Completion {
  std::mutex lock;
  std::condition_variable changed;
  std::int32_t event = 0;
};

void OnEvent(std::int32_t eventType, std::uint32_t, void* context) {
  auto* done = static_cast<Completion*>(context);
  {
    std::lock_guard guard(done->lock);
    done->event = eventType;
  }
  done->changed.notify_all();
}

std::string SeededBody(std::size_t size) {
  std::string body(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : body) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return body;
}

std::u16string LibraryPath() {
#ifdef RELAY_PEER_LIBRARY
  return Wide(fs::path(RELAY_PEER_LIBRARY));
#else
  // Windows: the library lies beside the test, as the build lays out its binaries.
  return platform::JoinPath(platform::ParentPath(platform::GetExecutablePath()), u"Relay.dll");
#endif
}

// The built library, loaded and initialised; closed and freed at the end of its scope unless
// Close() ran first (a test closes it before it stops its server).
class CRelayLibrary {
 public:
  CRelayLibrary() = default;
  CRelayLibrary(const CRelayLibrary&) = delete;
  CRelayLibrary& operator=(const CRelayLibrary&) = delete;
  ~CRelayLibrary() { Close(); }

  // Fatal failures end the calling test: call through ASSERT_NO_FATAL_FAILURE.
  void Open() {
    library = platform::LoadLibraryEx(LibraryPath(), platform::LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(library, nullptr) << platform::GetLastLoadError();
    init = reinterpret_cast<Init2Fn>(platform::GetProcAddress(library, "PPInit2"));
    start = reinterpret_cast<StartTaskFn>(platform::GetProcAddress(library, "PPStartTask"));
    release = reinterpret_cast<CloseHandleFn>(platform::GetProcAddress(library, "PPCloseHandle"));
    close = reinterpret_cast<CloseFn>(platform::GetProcAddress(library, "PPClose"));
    ASSERT_TRUE(init && start && release && close);
    char16_t params[] = u"k=1";
    ASSERT_NE(init(params, 0, u"test"), 0);
    initialised = true;
  }

  // Downloads link to target; the event that ended the task, 0 when none came in time.
  std::int32_t Download(const std::string& link, const fs::path& target) {
    Completion done;
    const std::uint32_t handle = start(std::u16string(link.begin(), link.end()).c_str(),
                                       Wide(target).c_str(), 10, 0, &OnEvent, &done, u"QuickInst");
    if (handle == 0) return 0;
    {
      std::unique_lock guard(done.lock);
      done.changed.wait_for(guard, WAIT, [&done] { return done.event != 0; });
    }
    release(handle);
    return done.event;
  }

  void Close() {
    if (initialised) close();
    initialised = false;
    if (library != nullptr) platform::FreeLibrary(library);
    library = nullptr;
  }

 private:
  platform::HMODULE library = nullptr;
  bool initialised = false;
  Init2Fn init = nullptr;
  StartTaskFn start = nullptr;
  CloseHandleFn release = nullptr;
  CloseFn close = nullptr;
};

TEST(RelayWidePathTest, DownloadsIntoFoldersOutsideTheAnsiCodePage) {
  std::string body(200 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  httplib::Server server;
  server.Get("/file.bin", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });

  CRelayLibrary relay;
  ASSERT_NO_FATAL_FAILURE(relay.Open());

  test_support::CTempFolder temp("relay-peer-test-");
  const struct {
    const char* name;
    const char8_t* folder;
  } cases[] = {
      {"Latin-1", u8"J\u00fcrgen"},
      {"Chinese", u8"\u8fc5\u96f7\u4e0b\u8f7d"},
      {"Cyrillic and Greek", u8"\u0434\u0430\u043d\u043d\u044b\u0435-\u03b1\u03b2"},
  };
  const std::string link = "relay://k=1|http://127.0.0.1:" + std::to_string(port) + "/file.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp.Path() / fs::path(c.folder);
    fs::create_directories(folder);
    const fs::path target = folder / fs::path(u8"\u00e9t\u00e9.bin");
    EXPECT_EQ(relay.Download(link, target), RELAY_EVENT_COMPLETE);
    EXPECT_EQ(ReadAll(target), body);
  }
  relay.Close();
  server.stop();
  serving.join();
}

TEST(RelayWidePathTest, ALargeFileOverSeveralConnectionsIsWholeAtEveryOffset) {
  const std::string body = SeededBody(24 * 1024 * 1024 + 12345);
  std::mutex seenLock;
  std::vector<std::string> ranges;
  httplib::Server server;
  server.Get("/big.bin", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Range")) {
      std::lock_guard guard(seenLock);
      ranges.push_back(request.get_header_value("Range"));
    }
    response.set_header("ETag", "\"v1\"");
    response.set_header("Accept-Ranges", "bytes");
    response.set_content(body, "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });

  // Hand over to the range connections at the first byte, so a fast loopback still splits.
  test_support::SetEnvironment("NUVO_RELAY_SPLIT_BELOW_MBPS", "0");
  test_support::SetEnvironment("NUVO_RELAY_CONNECTIONS", "4");
  CRelayLibrary relay;
  ASSERT_NO_FATAL_FAILURE(relay.Open());

  test_support::CTempFolder temp("relay-peer-test-");
  const fs::path target = temp.Path() / fs::path(u8"gro\u00df.bin");
  const std::string link = "relay://k=1|http://127.0.0.1:" + std::to_string(port) + "/big.bin";
  EXPECT_EQ(relay.Download(link, target), RELAY_EVENT_COMPLETE);
  relay.Close();
  server.stop();
  serving.join();
  test_support::UnsetEnvironment("NUVO_RELAY_SPLIT_BELOW_MBPS");
  test_support::UnsetEnvironment("NUVO_RELAY_CONNECTIONS");

  EXPECT_TRUE(ReadAll(target) == body) << "the pieces were not written at their offsets";
  std::lock_guard guard(seenLock);
  EXPECT_GE(ranges.size(), 2u) << "the download never split";
}

}  // namespace
