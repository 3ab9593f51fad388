// The system's text for an errno value.
#pragma once

#include <string>

namespace ipc_detail {

std::string ErrnoText(int error);

}  // namespace ipc_detail
