/*
 * Keeps one process-wide set of limits behind a mutex and hands it in and out as whole copies.
 */
#include "channel_limits.h"

#include <mutex>

namespace ipc_detail {
namespace {
std::mutex g_mutex;
ChannelLimits g_limits;
}  // namespace

ChannelLimits GetChannelLimits() {
  std::lock_guard lock(g_mutex);
  return g_limits;
}

void SetChannelLimits(const ChannelLimits& limits) {
  std::lock_guard lock(g_mutex);
  g_limits = limits;
}

}  // namespace ipc_detail
