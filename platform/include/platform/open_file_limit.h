// The number of files and sockets the process may hold open at once. The worker keeps a socket
// per download connection (up to 32 per task) and files per task beside them, so a system's low
// default soft limit (1024 on Linux) would turn a busy worker's connections into failed tasks
// long before the system itself is short of anything.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

// Raises the soft limit on open descriptors to the hard limit (to OPEN_FILE_LIMIT_CAP when the
// hard limit is unlimited) and returns the soft limit now in force; a limit already that high,
// or one the system refuses to raise, stays as it is. Once, at start, on the main thread: child
// processes inherit the limit. On Windows there is no such limit to raise: sockets and files are
// kernel handles, which a process may hold by the million (the C runtime's _setmaxstdio counts
// only its own stdio streams, which the worker's sockets are not), so the call changes nothing
// and returns the kernel's per-process handle figure.
NUVO_PLATFORM_API std::uint64_t RaiseOpenFileLimit();

// The most an unlimited hard limit is raised to: Linux's own ceiling for one process's
// descriptor table (/proc/sys/fs/nr_open by default).
constexpr std::uint64_t OPEN_FILE_LIMIT_CAP = 1u << 20;

}  // namespace platform
