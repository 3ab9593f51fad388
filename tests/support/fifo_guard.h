// A FIFO standing where a test expects a file to be refused. Code that opens it for reading
// without care would block until a writer comes; so that such a fault fails the test instead of
// hanging it, the guard opens the writing end after a generous bound and remembers that it had
// to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixture {

class CFifoGuard {
 public:
  explicit CFifoGuard(std::filesystem::path where) : path(std::move(where)) {
    made = ::mkfifo(path.c_str(), 0600) == 0;
    watcher = std::thread([this] { Watch(); });
  }
  ~CFifoGuard() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    wake.notify_all();
    watcher.join();
  }
  CFifoGuard(const CFifoGuard&) = delete;
  CFifoGuard& operator=(const CFifoGuard&) = delete;

  bool Made() const { return made; }
  // Whether a reader blocked on the FIFO had to be let go.
  bool HadToRelease() const { return released.load(); }

 private:
  static constexpr auto BOUND = std::chrono::seconds(20);

  void Watch() {
    std::unique_lock lock(mutex);
    while (!done) {
      if (wake.wait_for(lock, BOUND, [this] { return done; })) return;
      // A blocked reader is there exactly when a non-blocking writer can open.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released = true;
        ::close(fd);
      }
    }
  }

  std::filesystem::path path;
  bool made = false;
  std::atomic<bool> released{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher;
};

}  // namespace fixture
