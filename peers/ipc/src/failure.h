// Why the last call of this thread failed, in words for a person: the public LastFailure text.
// Every public call clears it first; the step that fails sets it.
#pragma once

#include <string>

namespace ipc_detail {

void ClearFailure();
// Returns false, so a failing step can end with `return Fail(...)`.
bool Fail(std::string text);
const std::string& Failure();

}  // namespace ipc_detail
