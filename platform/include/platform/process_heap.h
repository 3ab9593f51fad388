// The process heap: blocks that every module of the process can allocate, free and find again.
// Modules that carry their own copy of a library find each other's process-wide state by walking
// it for a block that starts with known values, as they would walk the Win32 process heap. Any
// thread.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/export.h"

namespace platform {

// A zero-filled block of size bytes; nullptr when memory is exhausted.
NUVO_PLATFORM_API void* ProcessHeapAlloc(std::size_t size);
// Frees a block of ProcessHeapAlloc; nullptr is ignored. FALSE-like false for a pointer that is no
// block of this heap (the call then does nothing).
NUVO_PLATFORM_API bool ProcessHeapFree(void* block);

// Calls visit for every busy block, in no particular order, with the heap locked: visit must not
// allocate or free process-heap blocks. Stops when visit returns false.
NUVO_PLATFORM_API
void ProcessHeapWalk(const std::function<bool(void* block, std::size_t size)>& visit);

}  // namespace platform
