#include "ipc_local_endpoint.h"

#include "ipc_test_support.h"

namespace ipc_test {

// In the test process's own endpoint folder.
unsigned int LocalEndpointId() { return NextId(); }

}  // namespace ipc_test
