#include "ipc_local_endpoint.h"

#include <atomic>

#include "platform/thread_identity.h"

namespace ipc_test {

// Pipe names are per user and machine: the process id keeps parallel test runs apart.
unsigned int LocalEndpointId() {
  static std::atomic<unsigned int> next{0};
  return 600000 + (platform::GetCurrentProcessId() % 10000) * 64 + next++ % 64;
}

}  // namespace ipc_test
