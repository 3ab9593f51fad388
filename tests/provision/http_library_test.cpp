// The HTTP library on its own, against loopback servers: what a completion carries, and that
// shut-down cancels what is in flight and delivers nothing afterwards.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "environment_override.h"
#include "http/nuvo_game_http.h"
#include "provision_test_support.h"
#include "temp_folder.h"

namespace {

using namespace provision_test;
using namespace std::chrono_literals;

// Drives the HTTP library with real requests to servers on the loopback address. A test starts a
// server, passes a callback made by CCompletions to Download, and waits for the callback to report
// from the library's thread. Download's own result says only whether the request was accepted;
// success or failure of the transfer arrives later in the completion. The fixture starts the
// library before each test and shuts it down afterwards, and requests are accepted only between
// those two calls.
const PrivateFolders& folders = Folders();

// What one completion saw, copied out while its pointers were valid.
struct Seen {
  std::uint32_t status = 0;
  bool hasBody = false;
  std::string body;
  std::string path;
  bool fileExisted = false;
  std::string fileBytes;
  std::thread::id thread;
};

// Collects completions from the library's thread for the test's thread to read, with the mutex
// guarding the list. The callback keeps a bare pointer to this object, so the object has to
// outlive any request that may still complete.
class CCompletions {
 public:
  AT::HttpCompletion Make() {
    return [this](const AT::HttpInfo& info) {
      Seen seen;
      seen.status = info.status;
      seen.thread = std::this_thread::get_id();
      if (info.body != nullptr) {
        seen.hasBody = true;
        seen.body.assign(reinterpret_cast<const char*>(info.body), info.bodySize);
      }
      if (info.filePath != nullptr) {
        // Keeps the low byte of each UTF-16 unit, which gives the right path only for ASCII names.
        for (const char16_t* c = info.filePath; *c != 0; ++c) seen.path.push_back(static_cast<char>(*c));
        // The file is looked at inside the callback because it is gone soon after the callback
        // returns.
        seen.fileExisted = fs::exists(seen.path);
        seen.fileBytes = ReadAll(seen.path);
      }
      // Locked only after the file has been read, so a waiting test is not held up by disk work.
      std::lock_guard<std::mutex> lock(mutex);
      all.push_back(seen);
      changed.notify_all();
    };
  }
  // The predicate is tested before sleeping, so a completion that came before the call is still
  // found. Returns a copy of the first one, or nullopt on timeout.
  std::optional<Seen> WaitFirst(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, timeout, [&] { return !all.empty(); })) return std::nullopt;
    return all.front();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return all.size();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> all;
};

class CFileServer {
 public:
  CFileServer() {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(100000, 'q'), "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    // Reports its arrival and then holds the answer back until Release, which gives a test a
    // request that is certainly in flight.
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
      std::unique_lock<std::mutex> lock(mutex);
      arrived = true;
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
      r.set_content("late", "text/plain");
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    port = server.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so Url is already right. The constructor then
    // waits until the server is running, so no test can connect or stop it too early.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(2ms);
  }
  // The order matters: a handler still blocked in /slow would keep the server from finishing, so
  // it is released first. The join comes before the members the thread uses are destroyed.
  ~CFileServer() {
    Release();
    server.stop();
    thread.join();
  }
  std::u16string Url(const std::string& path) {
    return U16("http://127.0.0.1:" + std::to_string(port) + path);
  }
  bool WaitArrived() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 5s, [this] { return arrived; });
  }
  // The flag stays set, so a /slow request that arrives after this is answered at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }

 private:
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
};

class HttpLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(http.Startup(), 1); }
  // Some tests have already shut the library down by this point, so a second Shutdown in a row has
  // to be harmless.
  void TearDown() override { http.Shutdown(); }
  std::int32_t Download(const std::u16string& url, std::int32_t flags, CCompletions& c) {
    return http.GetRequester()->Download(nullptr, url.c_str(), u"Cookie:", 0, flags, c.Make());
  }
  AT::IHttpInstance& http = *GetInstance();
};

TEST_F(HttpLibrary, ABodyArrivesInMemoryOnTheLibrarysThread) {
  CFileServer server;
  CCompletions completions;
  ASSERT_EQ(Download(server.Url("/ok"), 0, completions), 1);
  const auto seen = completions.WaitFirst(10s);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, 200u);
  // The full comparison of 100000 bytes would catch a body that was cut short or joined in the
  // wrong order.
  EXPECT_EQ(seen->body, std::string(100000, 'q'));
  EXPECT_TRUE(seen->path.empty());
  EXPECT_NE(seen->thread, std::this_thread::get_id());
  EXPECT_EQ(http.GetRequesterOfBuild(), http.GetRequester());
}

TEST_F(HttpLibrary, AFileDownloadHandsOverAPathAndRemovesTheFileAfterwards) {
  CFileServer server;
  CCompletions completions;
  ASSERT_EQ(Download(server.Url("/ok"), AT::HTTP_DOWNLOAD_TO_FILE, completions), 1);
  const auto seen = completions.WaitFirst(10s);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->hasBody);
  EXPECT_TRUE(seen->fileExisted);
  EXPECT_EQ(seen->fileBytes, std::string(100000, 'q'));
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (fs::exists(seen->path) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(fs::exists(seen->path)) << "the file outlived its completion";
}

// The file is made in the system's temporary folder, whichever that is, never in a fixed one.
TEST_F(HttpLibrary, AFileDownloadIsMadeInTheSystemsTemporaryFolder) {
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  test_support::CTempFolder folder("nuvo-http-tmp-");
  test_support::SetEnvironment("TMPDIR", folder.Path().string());
  CFileServer server;
  CCompletions completions;
  const std::int32_t started = Download(server.Url("/ok"), AT::HTTP_DOWNLOAD_TO_FILE, completions);
  const auto seen = completions.WaitFirst(10s);
  if (before != nullptr) {
    test_support::SetEnvironment("TMPDIR", saved);
  } else {
    test_support::UnsetEnvironment("TMPDIR");
  }
  ASSERT_EQ(started, 1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(fs::path(seen->path).parent_path(), folder.Path());
  EXPECT_EQ(seen->fileBytes, std::string(100000, 'q'));
}

TEST_F(HttpLibrary, AFailedDownloadCarriesNeitherBodyNorFile) {
  CFileServer server;
  // One address gets a 404 answer, the other a port where no server is expected. Both requests are
  // accepted with 1, and both must still complete, with nothing attached.
  for (const std::u16string& url : {server.Url("/missing"), std::u16string(u"http://127.0.0.1:1/x")}) {
    CCompletions completions;
    ASSERT_EQ(Download(url, 0, completions), 1);
    const auto seen = completions.WaitFirst(10s);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->hasBody);
    EXPECT_TRUE(seen->path.empty());
  }
}

TEST_F(HttpLibrary, UnusableRequestsAreRefusedWithoutCompletion) {
  CCompletions completions;
  EXPECT_EQ(http.GetRequester()->Download(nullptr, nullptr, nullptr, 0, 0, completions.Make()), 0);
  EXPECT_EQ(http.GetRequester()->Download(nullptr, u"http://x/", nullptr, 0, 0, {}), 0);
  // 0xD800 is the first half of a surrogate pair with no second half, so the address is not valid
  // UTF-16.
  const char16_t lone[] = {u'h', 0xD800, 0};
  EXPECT_EQ(http.GetRequester()->Download(nullptr, lone, nullptr, 0, 0, completions.Make()), 0);
  http.Shutdown();
  EXPECT_EQ(Download(u"http://127.0.0.1:1/x", 0, completions), 0);
  EXPECT_EQ(completions.Count(), 0u);
}

TEST_F(HttpLibrary, ShutdownCancelsARequestInFlightAndNothingIsDeliveredAfterIt) {
  CFileServer server;
  CCompletions completions;
  ASSERT_EQ(Download(server.Url("/slow"), 0, completions), 1);
  ASSERT_TRUE(server.WaitArrived());
  EXPECT_EQ(http.GetRequester()->PendingCount(), 1);
  const auto start = std::chrono::steady_clock::now();
  http.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  server.Release();  // the answer comes now, to nobody
  EXPECT_FALSE(completions.WaitFirst(200ms)) << "a completion after the shut-down";
  EXPECT_EQ(completions.Count(), 0u);
  EXPECT_EQ(http.GetRequester()->PendingCount(), 0);
}

TEST_F(HttpLibrary, AServerThatNeverAnswersIsCancelledToo) {
  // A socket that listens but never accepts: the connection is made, no answer ever comes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at bind, and getsockname reads it back for
  // the address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  CCompletions completions;
  ASSERT_EQ(Download(U16("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x"), 0,
                     completions),
            1);
  // Gives the request time to connect and start waiting for an answer before it is cancelled.
  std::this_thread::sleep_for(100ms);
  http.Shutdown();
  ::close(listener);
  EXPECT_EQ(completions.Count(), 0u);
  // The library starts again after a shut-down.
  CFileServer server;
  ASSERT_EQ(http.Startup(), 1);
  ASSERT_EQ(Download(server.Url("/ok"), 0, completions), 1);
  // The count was zero before the restart, so whatever is found here belongs to the new request.
  EXPECT_TRUE(completions.WaitFirst(10s));
}

}  // namespace
