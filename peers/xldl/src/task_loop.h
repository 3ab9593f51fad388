// The few loops every task's plain transfer runs on (transfer/transfer_loop.h): one per core up
// to four, each task on one of them in turn, so that starting and finishing a thousand fast
// tasks is spread over the cores while a task still costs no thread. Each loop starts with its
// first task and is left alive at exit, like the tasks' table.
#pragma once

#include "transfer/transfer_loop.h"

namespace xldl {

// The loop the next task runs on.
transfer::CTransferLoop& NextTaskLoop();

}  // namespace xldl
