// The library's one libtorrent session: made for the first download that finds a torrent,
// ended by PPClose. Its alerts are read on one thread of its own and handed to the download
// they concern; the seeding of finished files is watched there too and ends at its bound.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "swarm_settings.h"

// A block of payload that arrived, and from whom.
struct ArrivedBlock {
  lt::tcp::endpoint from;
  int piece = 0;
  int block = 0;
};

// What the session's alerts told one download, for its own thread to take.
struct SwarmNews {
  std::vector<ArrivedBlock> blocks;  // since the last take
  std::optional<lt::add_torrent_params> resumeData;  // the last saved resume data
  bool resumeSaveFailed = false;
  std::string error;  // a file or torrent error, empty while there is none
  bool removed = false;
  int bannedPeers = 0;
};

class CSwarmMailbox {
 public:
  // Waits until news comes or timeout passes; takes what there is.
  SwarmNews Take(std::chrono::milliseconds timeout);
  // Waits until pred(news kept so far) holds, or timeout; false when it did not.
  bool WaitFor(std::chrono::milliseconds timeout, bool (*pred)(const SwarmNews&));
  void Post(const std::function<void(SwarmNews&)>& change);
  void Clear();

 private:
  std::mutex lock;
  std::condition_variable changed;
  SwarmNews news;
  bool fresh = false;
};

class CSwarmSession {
 public:
  // The session, made with settings when there is none yet; null when it cannot be made.
  static std::shared_ptr<CSwarmSession> Get(const SwarmSettings& settings);
  // Ends the session once every download holding it has let it go.
  static void End();

  explicit CSwarmSession(const SwarmSettings& settings);
  ~CSwarmSession();
  CSwarmSession(const CSwarmSession&) = delete;
  CSwarmSession& operator=(const CSwarmSession&) = delete;

  // Adds a download's torrent with its mailbox; an invalid handle and error when refused.
  lt::torrent_handle Add(lt::add_torrent_params params, std::shared_ptr<CSwarmMailbox> mailbox,
                         std::string& error);
  // Removes it; its mailbox hears "removed" once libtorrent has let it go.
  void Remove(const lt::torrent_handle& handle);
  // A finished file seeds on until its bound (the session's settings).
  void Seed(lt::add_torrent_params params, std::int64_t size);

 private:
  struct Seeding {
    lt::torrent_handle handle;
    std::int64_t size = 0;
    std::chrono::steady_clock::time_point since;
  };
  void ReadAlerts();
  void Dispatch(lt::alert* alert);
  void EndSeedsPastBound();

  const SwarmSettings settings;
  lt::session session;
  std::mutex lock;  // guards the two tables and ending
  std::map<lt::torrent_handle, std::weak_ptr<CSwarmMailbox>> mailboxes;
  std::vector<Seeding> seeds;
  bool ending = false;
  std::thread alertThread;
};
