/*
 * Hands out loops in rotation from a fixed array created on first use.
 */
#include "task_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace xldl {

namespace {

constexpr std::size_t MOST_LOOPS = 4;

}  // namespace

transfer::CTransferLoop& NextTaskLoop() {
  // Outlive the tasks at exit.
  static auto* loops = new std::array<transfer::CTransferLoop, MOST_LOOPS>;
  // hardware_concurrency may return 0 when unknown; the lower bound of 1 keeps the modulo below
  // valid.
  static const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MOST_LOOPS);
  static std::atomic<std::size_t> next{0};
  // With a count of 2, successive calls get loops 0, 1, 0, 1.
  return (*loops)[next.fetch_add(1, std::memory_order_relaxed) % count];
}

}  // namespace xldl
