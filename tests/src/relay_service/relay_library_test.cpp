// The real Relay library behind the engine, against a loopback server that misbehaves on
// purpose: descriptors after many tasks, a connection dropped mid-body, a server that stays busy,
// a full disk, and the reason export's buffer rules.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "engines/relay/relay_engine.h"
#include "fake_relay.h"
#include "fifo_guard.h"
#include "relay_built_library.h"
#include "relay_test_files.h"
#include "symbolic_link.h"

namespace fs = std::filesystem;

namespace {

constexpr auto WAIT = std::chrono::seconds(30);

// The fixed seed gives the same bytes for a given size, so a saved file can be compared with what
// the server holds.
std::string Content(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 777;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// A header the client did not send is stored as an empty string.
struct SeenRequest {
  std::string path;
  std::string range;
  std::string ifRange;
};

// "/file.bin" with ranges and a strong tag; the first `drops` responses break off after
// dropAfter bytes of the file. "/busy" answers 503 and "/missing" 404.
class CScriptedServer {
 public:
  explicit CScriptedServer(std::size_t size) : data(Content(size)) {
    server.Get("/file.bin", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      // fetch_sub returns the value before the subtraction: with drops at 1 the first request sees
      // 1 and is dropped, the next sees 0 and is not. Later requests take the counter below zero,
      // where the test stays false.
      const bool drop = drops.fetch_sub(1) > 0;
      response.set_header("ETag", "\"v1\"");
      response.set_content_provider(
          data.size(), "application/octet-stream",
          [this, drop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The response has announced the full length, so ending it here looks to the client
            // like a connection broken off mid-body.
            if (drop && offset >= dropAfter) return false;
            std::size_t count = std::min<std::size_t>(length, 64 * 1024);
            // Cuts the last block so that exactly dropAfter bytes go out. For 1000000 that is 15
            // blocks of 65536 and one of 16960.
            if (drop) count = std::min(count, dropAfter - offset);
            return sink.write(data.data() + offset, count);
          });
    });
    server.Get("/busy", [this](const httplib::Request& request, httplib::Response& response) {
      // Recorded before the answer, so the number of requests is also the number of attempts the
      // client made.
      Record(request);
      response.status = 503;
    });
    server.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.status = 404;
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~CScriptedServer() {
    // The listening loop has to end before the join, and the join before the members used by the
    // handlers are destroyed.
    server.stop();
    thread.join();
  }

  std::u16string Link(const std::string& path) const {
    const std::string text = "relay://127.0.0.1:" + std::to_string(port) + path;
    return std::u16string(text.begin(), text.end());
  }
  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> guard(lock);
    return requests;
  }

  const std::string data;
  std::atomic<int> drops{0};
  // Not atomic, unlike drops: set it before the first request is made.
  std::size_t dropAfter = 0;

 private:
  void Record(const httplib::Request& request) {
    // Handlers run on the server's own threads, so this list is shared with the test thread that
    // calls Requests.
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back({request.path, request.get_header_value("Range"),
                        request.get_header_value("If-Range")});
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::mutex lock;
  std::vector<SeenRequest> requests;
};

// The count includes the descriptor that the listing itself holds open. Every reading has it, so
// it cancels out when two are compared.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class RelayLibraryTest : public ::testing::Test {
 protected:
  // Each test's server is a local variable and is gone by now, so a test waits for its tasks to
  // end before it returns.
  void TearDown() override { engine.UnInit(); }

  DownTask Start(const std::u16string& link, const fs::path& target) {
    DownTask task;
    task.url = link;
    task.savePath = Wide(target);
    // A failed creation is recorded without stopping the test, and the task is still returned; its
    // handle is what AwaitEnd needs.
    EXPECT_EQ(engine.CreateTask(task), 1);
    return task;
  }
  // The status the task ends with (finished or failed), as the task manager would read it.
  DownTaskStatus AwaitEnd(EngineTaskHandle handle) {
    const auto end = std::chrono::steady_clock::now() + WAIT;
    DownTaskStatus status;
    while (std::chrono::steady_clock::now() < end) {
      // Starts from a blank status on each round, so nothing from an earlier query is taken for
      // the present one.
      status = DownTaskStatus{};
      if (engine.QueryTask(handle, status) != 0 &&
          (status.status == TS_FINISHED || status.status == TS_FAILED)) {
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Marks the test as failed and still returns the last status read, so the caller's own checks
    // also run.
    ADD_FAILURE() << "task " << handle << " did not end";
    return status;
  }

  CTempFolder temp;
  CRelayEngine engine{BuiltRelayBinder()};
};

TEST_F(RelayLibraryTest, EndedTasksHoldNoDescriptors) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no descriptor listing";
  CScriptedServer server(64 * 1024);
  // The first task loads the library and whatever libcurl keeps for the process.
  AwaitEnd(Start(server.Link("/file.bin"), temp.Path() / "warm.bin").handle);
  // Taken after a complete download, so what is opened once per process is already in the
  // baseline.
  const int before = OpenDescriptors();
  constexpr int TASKS = 30;
  std::vector<DownTask> tasks;
  for (int i = 0; i < TASKS; ++i) {
    // Odd tasks fail and even ones finish, 15 of each, so both ways of ending are checked for
    // descriptors left open.
    const bool fails = i % 2 == 1;
    tasks.push_back(Start(server.Link(fails ? "/missing" : "/file.bin"),
                          temp.Path() / ("t" + std::to_string(i) + ".bin")));
  }
  // All the tasks are started before the first is waited for, so they can overlap.
  for (int i = 0; i < TASKS; ++i) {
    EXPECT_EQ(AwaitEnd(tasks[i].handle).status, i % 2 == 1 ? TS_FAILED : TS_FINISHED) << i;
  }
  // The server closes its side of each connection once it sees ours closed; allow for that and
  // for one connection of its own, never for one per task.
  const auto end = std::chrono::steady_clock::now() + WAIT;
  // With 30 tasks, one leaked descriptor per task would stay far above the allowance of 2, and the
  // loop would then run until its deadline.
  while (OpenDescriptors() > before + 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int after = OpenDescriptors();
  std::printf("open descriptors: %d before %d tasks, %d after\n", before, TASKS, after);
  EXPECT_LE(after, before + 2);
}

TEST_F(RelayLibraryTest, ADroppedConnectionIsResumedWhereTheBytesStopped) {
  CScriptedServer server(4194304);
  // Not a multiple of the 65536-byte block, so the range of the second request shows whether the
  // resume point is exact or rounded to a block.
  server.dropAfter = 1000000;
  // Only the first response is cut; the retry gets the rest.
  server.drops = 1;
  const fs::path target = temp.Path() / "dropped.bin";
  const DownTask task = Start(server.Link("/file.bin"), target);
  const DownTaskStatus status = AwaitEnd(task.handle);
  ASSERT_EQ(status.status, TS_FINISHED) << Narrow(status.failReason);
  EXPECT_EQ(status.totalSize, 4194304);
  EXPECT_EQ(status.totalDownload, 4194304);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 4 MiB of binary data.
  EXPECT_TRUE(ReadAll(target) == server.data) << "the saved file differs from the served one";
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=1000000-");
  // If-Range carries the tag from the first response. Under HTTP a server whose file has changed
  // then sends all of it, so old and new bytes are not joined.
  EXPECT_EQ(requests[1].ifRange, "\"v1\"");
  // The working file and side files are gone too.
  EXPECT_EQ(Listing(temp.Path()), std::vector<std::string>{"dropped.bin"});
}

TEST_F(RelayLibraryTest, AServerThatStaysBusyFailsAfterTheRetriesWithItsStatus) {
  CScriptedServer server(1);
  const DownTask task = Start(server.Link("/busy"), temp.Path() / "busy.bin");
  const DownTaskStatus status = AwaitEnd(task.handle);
  EXPECT_EQ(status.status, TS_FAILED);
  EXPECT_EQ(Narrow(status.failReason), "HTTP 503 Service Unavailable");
  // The first attempt and the five retries the worker's configuration asks for.
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_TRUE(Listing(temp.Path()).empty());
}

TEST_F(RelayLibraryTest, AMissingFileFailsAtOnceWithItsStatus) {
  CScriptedServer server(1);
  const DownTask task = Start(server.Link("/missing"), temp.Path() / "missing.bin");
  const DownTaskStatus status = AwaitEnd(task.handle);
  EXPECT_EQ(status.status, TS_FAILED);
  EXPECT_EQ(Narrow(status.failReason), "HTTP 404 Not Found");
  // A 404 is final, so no retry follows.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A file system of 1 MiB of its own, mounted for the test and taken away after it.
class CSmallDisk {
 public:
  explicit CSmallDisk(const fs::path& where) : path(where) {
    fs::create_directories(path);
    // Mounting needs privileges that a normal user lacks. The failure is only recorded here, and
    // the test decides to skip.
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
    // Saved at once because later calls may overwrite errno. It means something only when mounted
    // is false.
    mountError = errno;
  }
  ~CSmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open, which matters
    // because the engine is shut down only later, in TearDown. It also has to happen before the
    // temporary folder is removed.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  const fs::path path;
  bool mounted = false;
  int mountError = 0;
};

TEST_F(RelayLibraryTest, AFullDiskFailsWithItsReasonAndNothingUnderTheTargetsName) {
  CSmallDisk disk(temp.Path() / "disk");
  if (!disk.mounted) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(disk.mountError);
  }
  // 4 MiB are offered to a disk of 1 MiB, so the space runs out partway through the body.
  CScriptedServer server(4194304);
  const fs::path target = disk.path / "big.bin";
  const DownTask task = Start(server.Link("/file.bin"), target);
  const DownTaskStatus status = AwaitEnd(task.handle);
  EXPECT_EQ(status.status, TS_FAILED);
  EXPECT_EQ(Narrow(status.failReason), "disk full writing " + target.string() + ".part");
  // Some bytes were stored first, so the failure came from writing and not from opening the file.
  EXPECT_GT(status.totalDownload, 0);
  EXPECT_FALSE(fs::exists(target)) << "an incomplete file under the target's name";
  for (const std::string& name : Listing(disk.path)) {
    // No half-finished replacement of a side file stays behind under its temporary name.
    EXPECT_FALSE(name.ends_with(".new")) << name;
  }
}

TEST(RelayLibraryExportTest, TheFailureReasonIsCutToTheBufferAndAlwaysTerminated) {
  CScriptedServer server(1);
  CTempFolder temp;
  std::string error;
  // Binds the library directly, without the engine or the folder check, so that its exports can be
  // called with chosen arguments.
  auto binding = RelayBinding::Bind(Wide(fs::path(RELAY_PEER_LIBRARY)), error);
  ASSERT_NE(binding, nullptr) << error;
  ASSERT_NE(binding->PPGetTaskFailReason, nullptr);
  const std::u16string target = temp.Wide("x.bin");
  const std::uint32_t handle = binding->PPStartTask(server.Link("/missing").c_str(),
                                                    target.c_str(), 10, 0, nullptr, nullptr,
                                                    u"QuickInst");
  ASSERT_NE(handle, 0u);
  char16_t text[64];
  const auto end = std::chrono::steady_clock::now() + WAIT;
  // The task fails in the background; until a reason exists the export returns 0.
  while (binding->PPGetTaskFailReason(handle, text, 64) == 0 &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The returned count leaves out the terminator. "HTTP 404 Not Found" has 18 characters, so a
  // capacity of 19 just holds it, 18 loses the last letter, and 1 has room for the terminator
  // only.
  const struct {
    std::int32_t capacity;
    std::int32_t written;
    std::u16string text;
  } cases[] = {
      {64, 18, u"HTTP 404 Not Found"}, {19, 18, u"HTTP 404 Not Found"},
      {18, 17, u"HTTP 404 Not Foun"},  {5, 4, u"HTTP"},
      {1, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Filled with a marker so that the terminator found afterwards must come from this call and
    // not from an earlier one.
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(binding->PPGetTaskFailReason(handle, text, c.capacity), c.written);
    EXPECT_EQ(std::u16string(text), c.text);
  }
  text[0] = u'#';
  // With no capacity there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(binding->PPGetTaskFailReason(handle, text, 0), 0);
  EXPECT_EQ(text[0], u'#');
  // An unknown handle also returns 0, but here there is room, so the text is set to empty.
  EXPECT_EQ(binding->PPGetTaskFailReason(handle + 1000, text, 64), 0);
  EXPECT_EQ(text[0], u'\0');
  // The handle is closed while the library is still bound.
  binding->PPCloseHandle(handle);
  binding->Unbind();
}

TEST(RelayLibraryExportTest, ALinkOrPathWithBrokenTextStartsNoTask) {
  CTempFolder temp;
  std::string error;
  auto binding = RelayBinding::Bind(Wide(fs::path(RELAY_PEER_LIBRARY)), error);
  ASSERT_NE(binding, nullptr) << error;
  // Refused before any connection, so nothing needs to listen there.
  const std::u16string link = u"relay://127.0.0.1:1/file.bin";
  const std::u16string target = temp.Wide("x.bin");
  // 0xD800 needs a low surrogate after it and 0xDC00 a high one before it; alone, neither is valid
  // UTF-16.
  const struct {
    const char* name;
    std::u16string link;
    std::u16string target;
  } cases[] = {
      {"lone high surrogate in the link", link + char16_t(0xD800), target},
      {"lone low surrogate in the path", link, target + char16_t(0xDC00)},
      {"empty path", link, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A handle of 0 means that no task was started, so there is nothing to close afterwards.
    EXPECT_EQ(binding->PPStartTask(c.link.c_str(), c.target.c_str(), 10, 0, nullptr, nullptr,
                                   u"QuickInst"),
              0u);
  }
  // Kept out of the table because its strings cannot represent a null pointer.
  EXPECT_EQ(binding->PPStartTask(nullptr, target.c_str(), 10, 0, nullptr, nullptr, u"QuickInst"),
            0u);
  binding->Unbind();
}

// What someone who can write the target's folder may plant at the names a task uses. Where the
// task would open what is there it fails at once with a reason; a temporary name or the target
// is replaced by a rename, never opened; nothing is written through a link; and the library
// serves the next task.
TEST_F(RelayLibraryTest, WhatIsPlantedAtATasksNamesFailsItAtOnceOrIsReplacedUnopened) {
  // Selects the folder used as well as the object planted: a FIFO goes into the plain temporary
  // folder, the other two into the shared one.
  enum class Plant { FIFO, LINK, OTHER_USERS_FILE };
  constexpr const char* NOT_REGULAR = "not a regular file: %s";
  constexpr const char* LINK_REFUSED = "a symbolic link, which is not accepted here: %s";
  // Another user's file gets the system's own word for the same refusal.
  constexpr const char* OTHER_USERS = "cannot write %s (permission denied)";
  const struct {
    const char* name;
    const char* suffix;  // appended to the target
    Plant plant;
    const char* reason;  // empty: the task completes; "%s" stands for the planted path
  } cases[] = {
      {"a FIFO at the working file", ".part", Plant::FIFO, NOT_REGULAR},
      {"a FIFO at the descriptor", ".P2P", Plant::FIFO, NOT_REGULAR},
      {"a FIFO at the checkpoint", ".mem", Plant::FIFO, NOT_REGULAR},
      {"a FIFO at the transfer record", ".trt", Plant::FIFO, NOT_REGULAR},
      {"a FIFO at the descriptor's temporary name", ".P2P.new", Plant::FIFO, ""},
      {"a FIFO at the checkpoint's temporary name", ".mem.new", Plant::FIFO, ""},
      {"a FIFO at the target", "", Plant::FIFO, ""},
      {"a link at the working file", ".part", Plant::LINK, LINK_REFUSED},
      {"a link at the checkpoint", ".mem", Plant::LINK, LINK_REFUSED},
      {"a link at the transfer record", ".trt", Plant::LINK, LINK_REFUSED},
      {"a link at the checkpoint's temporary name", ".mem.new", Plant::LINK, ""},
      {"another user's working file", ".part", Plant::OTHER_USERS_FILE, OTHER_USERS},
      {"another user's descriptor", ".P2P", Plant::OTHER_USERS_FILE, OTHER_USERS},
  };
  CScriptedServer server(64 * 1024);
  // Links and other users' files are refused where others can add names: sticky and
  // world-writable, as /tmp.
  const fs::path shared = temp.Path() / "shared";
  fs::create_directory(shared);
  // Set explicitly because the umask limits the mode given by create_directory. 01777 is the
  // sticky bit plus write access for everyone.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path where = c.plant == Plant::FIFO ? temp.Path() : shared;
    // Each case has a target of its own, so what one leaves behind cannot affect the next.
    const fs::path target = where / ("t" + std::to_string(index++) + ".bin");
    // An empty suffix puts the planted object at the target itself.
    const fs::path planted = target.string() + c.suffix;
    // The index has already moved on, so t0.bin goes with victim1. The file is written for every
    // case, although only links point to it, so the check at the end needs no branch.
    const fs::path victim = temp.Path() / ("victim" + std::to_string(index));
    WriteFile(victim, "not the download's");
    std::unique_ptr<fixture::CFifoGuard> fifo;
    if (c.plant == Plant::FIFO) {
      // Held until the end of the round, so that it can tell whether an open blocked on the FIFO.
      fifo = std::make_unique<fixture::CFifoGuard>(planted);
      ASSERT_TRUE(fifo->Made());
    } else if (c.plant == Plant::LINK) {
      ASSERT_TRUE(test_support::MakeSymbolicLink(victim, planted));
    } else {
      WriteFile(planted, "planted");
      // Giving a file away needs root. Without it the case is left out and the loop goes on with
      // the others.
      if (::chown(planted.c_str(), 65534, 65534) != 0) {
        std::printf("[ skipped ] %s: only root can give a file to another user\n", c.name);
        continue;
      }
    }

    const DownTaskStatus status = AwaitEnd(Start(server.Link("/file.bin"), target).handle);
    std::string reason = c.reason;
    // An empty reason has no placeholder and stays empty, which is the sign for a task expected to
    // finish.
    if (const std::size_t at = reason.find("%s"); at != std::string::npos) {
      reason.replace(at, 2, planted.string());
    }
    if (reason.empty()) {
      EXPECT_EQ(status.status, TS_FINISHED) << Narrow(status.failReason);
      // When the FIFO was at the target itself, this also shows that a regular file has taken its
      // place.
      EXPECT_TRUE(ReadAll(target) == server.data);
    } else {
      EXPECT_EQ(status.status, TS_FAILED);
      EXPECT_EQ(Narrow(status.failReason), reason);
      EXPECT_FALSE(fs::exists(target)) << "a failed task left a file at the target";
    }
    if (fifo) {
      // A blocked open would mean that the planted name was opened in a way that waits for the
      // other end, even if the final status came out right.
      EXPECT_FALSE(fifo->HadToRelease()) << "an open blocked on the FIFO";
    }
    // Checked whether the task finished or failed: neither outcome may change the file behind a
    // link.
    EXPECT_TRUE(ReadAll(victim) == "not the download's") << "written through a link";
  }
  // Uses the temporary folder with nothing planted at its names, so a failure here would mean that
  // an earlier case had upset the library.
  const fs::path next = temp.Path() / "next.bin";
  EXPECT_EQ(AwaitEnd(Start(server.Link("/file.bin"), next).handle).status, TS_FINISHED);
  EXPECT_TRUE(ReadAll(next) == server.data);
}

}  // namespace
