// Settings a download takes from the environment, for tests and the network lab:
//   NUVO_RELAY_CONNECTIONS       range connections per download, 1 to 32 (1: one connection);
//   NUVO_RELAY_SPLIT_BELOW_MBPS  the rate (MB/s) below which one connection hands over to
//                                several, 0 or more (0: at the first byte).
// And how the library behaves in a swarm (docs/relay-library.md; the session takes them from
// the first download that finds a torrent):
//   NUVO_RELAY_SWARM             0: never look for a torrent; 1 (default): look;
//   NUVO_RELAY_UPLOAD_KIBPS      upload cap in KiB/s for every peer (default 1024; 0: none);
//   NUVO_RELAY_SEED_RATIO_PERCENT, NUVO_RELAY_SEED_SECONDS
//                                seeding of a finished file ends at this share ratio (percent,
//                                default 100) or after this long (default 600 s); 0: no seeding;
//   NUVO_RELAY_LISTEN            where peers reach us (default "0.0.0.0:6881,[::]:6881");
//   NUVO_RELAY_DHT, NUVO_RELAY_LSD  0 or 1 (defaults 0 and 1);
//   NUVO_RELAY_CONNECTIONS_PER_IP   1: several connections from one address (default 0);
//   NUVO_RELAY_RESUME_MS         how often resume data is saved (default 3000, at least 100);
//   NUVO_RELAY_STALL_SECONDS     no payload for this long fails the download (default 120).
// Values that do not parse leave the setting as it was.
#pragma once

#include "relay_transfer.h"

void ApplyEnvironment(TransferSettings& settings);
