// A build without libtorrent: no torrent is looked for, every download runs on HTTP alone.
#include "swarm_download.h"

bool SwarmBuilt() { return false; }

SwarmResult RunSwarmDownload(const SwarmRequest&, const CResumeFiles&, ISwarmObserver&) {
  return {SwarmOutcome::NotATorrent, {}, {}};
}

void EndSwarmSession() {}
