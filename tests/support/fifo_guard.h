// A FIFO standing where a test expects a file to be refused. Code that opens it for reading
// without care would block until a writer comes; so that such a fault fails the test instead of
// hanging it, the guard opens the writing end after a generous bound and remembers that it had
// to. Windows has no FIFOs in the file system: there Made() is false.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fixture {

// The system's part (fifo_guard_posix.cpp, fifo_guard_win32.cpp).
bool MakeFifo(const std::filesystem::path& path);
// Opens and closes the writing end if a reader is blocked on it; whether one was.
bool ReleaseBlockedFifoReader(const std::filesystem::path& path);

class CFifoGuard {
 public:
  explicit CFifoGuard(std::filesystem::path where) : path(std::move(where)) {
    made = MakeFifo(path);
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
      if (ReleaseBlockedFifoReader(path)) released = true;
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
