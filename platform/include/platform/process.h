// Starting other programs and noticing Ctrl-C. Used by the tools, not by the worker.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

// Starts path with arguments in a session of its own (a Ctrl-C meant for the caller does not
// reach it), with standard input, output and error on the null device, so that it holds none of
// the caller's pipes open. Returns the process id, or 0 when it could not be started.
NUVO_PLATFORM_API unsigned long StartDetachedProcess(const std::u16string& path,
                                   const std::vector<std::u16string>& arguments);

// Whether a process that this one started has ended; its exit code goes to exitCode (128 + the
// signal's number when a signal ended it). Reaps it.
NUVO_PLATFORM_API bool ChildHasExited(unsigned long processId, int& exitCode);

// Calls onInterrupt on a thread of its own each time the user presses Ctrl-C (SIGINT or
// SIGTERM on POSIX). Call once, from the main thread, before starting other threads.
NUVO_PLATFORM_API void OnInterrupt(std::function<void()> onInterrupt);

// Whether standard output is a terminal.
NUVO_PLATFORM_API bool StandardOutputIsTerminal();

}  // namespace platform
