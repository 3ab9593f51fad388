// Processor affinity of the calling thread.
#pragma once

#include <cstdint>

namespace platform {

// Restricts the calling thread to the processors in mask (bit 0 = first processor). Returns the
// previous mask, or 0 on failure.
std::uint64_t SetCurrentThreadAffinityMask(std::uint64_t mask);

}  // namespace platform
