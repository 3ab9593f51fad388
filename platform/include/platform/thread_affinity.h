// Processor affinity of the calling thread.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

// Restricts the calling thread to the processors in mask (bit 0 = first processor). Returns the
// previous mask, or 0 on failure.
NUVO_PLATFORM_API std::uint64_t SetCurrentThreadAffinityMask(std::uint64_t mask);

}  // namespace platform
