// Settings a download takes from the environment, for tests and the network lab:
//   NUVO_RELAY_CONNECTIONS       range connections per download, 1 to 32 (1: one connection);
//   NUVO_RELAY_SPLIT_BELOW_MBPS  the rate (MB/s) below which one connection hands over to
//                                several, 0 or more (0: at the first byte).
// Values that do not parse leave the setting as it was.
#pragma once

#include "relay_transfer.h"

void ApplyEnvironment(TransferSettings& settings);
