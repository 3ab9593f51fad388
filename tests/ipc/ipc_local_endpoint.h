// Endpoint ids for the cases that run within the test process on every system.
#pragma once

namespace ipc_test {

// An endpoint id no other test of this process uses, among endpoints private to the test run.
unsigned int LocalEndpointId();

}  // namespace ipc_test
