// The swarm half of a download: given the bytes of the ".torrent" published beside the file,
// fetch the file from the torrent's peers with its own address as web seed, into the working
// file, checked against every piece hash before it takes the target's name. Built on
// libtorrent where the build has it (swarm_*.cpp), absent elsewhere (swarm_absent.cpp): then no
// torrent is ever looked for and every download runs on HTTP alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "resume_state.h"
#include "swarm_settings.h"

// Where a download's payload came from.
struct SwarmFigures {
  std::int64_t fromPeers = 0;
  std::int64_t fromWebSeed = 0;
  // Payload received more than once: redundant blocks, pieces that failed their hash, and
  // pieces a restart fetched again.
  std::int64_t fetchedTwice = 0;
  int bannedPeers = 0;
};

struct SwarmRequest {
  std::string address;  // the web seed: the link's own address
  std::string torrentAddress;  // where the ".torrent" came from
  std::string torrent;         // its bytes
  SwarmSettings settings;
};

enum class SwarmOutcome {
  Complete,     // the target holds the file, every piece checked
  Stopped,      // the resume data is saved beside the working file
  Failed,       // reason says why
  NotATorrent,  // the bytes are no torrent at all: the download goes on over HTTP
};

struct SwarmResult {
  SwarmOutcome outcome = SwarmOutcome::Failed;
  std::string reason;
  SwarmFigures figures;
};

// What the download reports to its task as it goes.
class ISwarmObserver {
 public:
  virtual const std::atomic<bool>& StopFlag() const = 0;
  // done: bytes of checked pieces in the working file; speed in bytes per second.
  virtual void OnSwarmProgress(std::int64_t done, std::int64_t total, std::uint32_t speed) = 0;

 protected:
  ~ISwarmObserver() = default;
};

// Whether this build has the swarm half.
bool SwarmBuilt();
// Runs on the task's thread until the download ends or StopFlag is raised.
SwarmResult RunSwarmDownload(const SwarmRequest& request, const CResumeFiles& files,
                             ISwarmObserver& observer);
// Ends the library's session, and with it every seeding; PPClose calls it.
void EndSwarmSession();
