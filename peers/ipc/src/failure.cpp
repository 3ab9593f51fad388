#include "failure.h"

#include <cstring>

namespace ipc_detail {
namespace {
thread_local std::string t_failure;
}  // namespace

void ClearFailure() { t_failure.clear(); }

bool Fail(std::string text) {
  t_failure = std::move(text);
  return false;
}

const std::string& Failure() { return t_failure; }

std::string ErrnoText(int error) {
  char buffer[128];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace ipc_detail
