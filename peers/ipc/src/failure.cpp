#include "failure.h"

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

}  // namespace ipc_detail
