// The peer's "fd-room" option: after registering, the descriptor limit leaves room for exactly
// n more, so that the endpoint runs out of descriptors while it serves.
#pragma once

namespace ipc_test {

// False when the limit cannot be set (Windows has no descriptor limit to set).
bool LeaveDescriptorRoom(long room);

}  // namespace ipc_test
