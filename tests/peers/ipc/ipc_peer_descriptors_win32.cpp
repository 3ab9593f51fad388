/*
 * Refuses whatever room is asked for, as no limit is set.
 */
#include "ipc_peer_descriptors.h"

namespace ipc_test {

bool LeaveDescriptorRoom(long) { return false; }

}  // namespace ipc_test
