#include "task_loop.h"

namespace xldl {

transfer::CTransferLoop& TaskLoop() {
  static transfer::CTransferLoop* loop = new transfer::CTransferLoop;  // outlives the tasks at exit
  return *loop;
}

}  // namespace xldl
