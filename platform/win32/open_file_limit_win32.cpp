#include "platform/open_file_limit.h"

namespace platform {
namespace {
// A process's handle table holds up to 2^24 handles; nothing lower applies to sockets.
constexpr std::uint64_t PROCESS_HANDLE_LIMIT = 1u << 24;
}  // namespace

std::uint64_t RaiseOpenFileLimit() { return PROCESS_HANDLE_LIMIT; }

}  // namespace platform
