#include "platform/thread_affinity.h"

#include "platform/last_error.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::uint64_t SetCurrentThreadAffinityMask(std::uint64_t mask) {
  // A 32-bit process sees at most as many processors as a DWORD_PTR has bits.
  const auto wanted = static_cast<DWORD_PTR>(mask);
  if (wanted == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<std::uint64_t>(::SetThreadAffinityMask(::GetCurrentThread(), wanted));
}

}  // namespace platform
