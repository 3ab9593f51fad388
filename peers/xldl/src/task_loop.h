// The one loop every task's plain transfer runs on (transfer/transfer_loop.h), started with the
// first task and left alive at exit, like the tasks' table.
#pragma once

#include "transfer/transfer_loop.h"

namespace xldl {

transfer::CTransferLoop& TaskLoop();

}  // namespace xldl
