// The system's text for a Win32 error code, with the code.
#pragma once

#include <string>

#include "platform/types.h"

namespace ipc_detail {

std::string SystemErrorText(DWORD error);

}  // namespace ipc_detail
