#include "fifo_guard.h"

namespace fixture {

// Named pipes live outside the file system: nothing can stand at a file's path as a FIFO does.
bool MakeFifo(const std::filesystem::path&) { return false; }

bool ReleaseBlockedFifoReader(const std::filesystem::path&) { return false; }

}  // namespace fixture
