// What a swarm test stands up around the Relay library: the file's own server (the web seed,
// with its torrent beside it), opentracker on loopback, and libtorrent sessions of its own as the
// other peers, each on its own loopback address.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "child_process.h"

constexpr std::int64_t SWARM_KIB = 1024;
constexpr std::int64_t SWARM_MIB = 1024 * 1024;

// A loopback port nothing listens on at the moment.
int FreePort();

// A v1 torrent of file, announced to tracker when one is given.
std::string MakeTorrent(const std::filesystem::path& file, int pieceSize,
                        const std::string& tracker = {});
std::shared_ptr<lt::torrent_info> TorrentOf(const std::string& bytes);

// opentracker on 127.0.0.1. Debian builds it to serve only the info-hashes it is given.
class CTracker {
 public:
  CTracker();
  std::string Announce() const;
  // Starts it for the torrents given, with its list of them in whitelist; whether it is up.
  bool Start(const std::vector<std::string>& torrents, const std::filesystem::path& whitelist);

 private:
  int port = 0;
  std::unique_ptr<test_support::CChildProcess> process;
};

// The file's own server: "/file" with ranges, "/file.torrent" when there is a torrent.
class CWebSeed {
 public:
  CWebSeed(std::string content, std::optional<std::string> torrent);
  ~CWebSeed();
  std::string Url() const;
  // Bytes of the file sent so far (torrent bytes not counted).
  std::int64_t Sent() const { return sent.load(); }
  int TorrentRequests() const { return torrentRequests.load(); }
  // TCP connections the requests came on (told apart by the client's port).
  int Connections() const;
  // Answers of the file under way at this moment.
  int Answering() const { return answering.load(); }
  // From now on the file is answered 503: the origin is gone.
  void Stop() { stopped = true; }
  // "/file.torrent" answers 302 to where the torrent is.
  void RedirectTorrent() { redirect = true; }
  // A pause after every 16 KiB sent.
  void Pace(std::chrono::microseconds pause) { this->pause = pause; }

 private:
  std::string content;
  std::optional<std::string> torrent;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<std::int64_t> sent{0};
  std::atomic<int> torrentRequests{0};
  std::atomic<int> answering{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> redirect{false};
  mutable std::mutex portsMutex;
  std::set<int> clientPorts;
  void Saw(const httplib::Request& request);
  std::atomic<std::chrono::microseconds> pause{std::chrono::microseconds(0)};
};

// Another peer: a libtorrent session on its own loopback address (127.0.0.<host>).
class CTestPeer {
 public:
  explicit CTestPeer(int host);
  // Seeds folder/name: checked first, or taken as complete unchecked (seed mode), which is
  // how a peer with a damaged copy sends bad pieces.
  void Seed(std::shared_ptr<lt::torrent_info> info, const std::filesystem::path& folder,
            bool unchecked);
  // Downloads into folder.
  void Leech(std::shared_ptr<lt::torrent_info> info, const std::filesystem::path& folder);
  lt::torrent_handle Torrent() const { return torrent; }
  std::int64_t Uploaded() const;
  std::int64_t Downloaded() const;
  bool Finished() const;
  // Connects it to a listener of the library's session.
  void ConnectTo(const std::string& address, int port);

 private:
  void Add(lt::add_torrent_params params);

  std::unique_ptr<lt::session> session;
  lt::torrent_handle torrent;
};

// The fields of the library's log line for task handle in the log file at path.
struct LoggedEnd {
  bool found = false;
  std::string end;
  std::string path;
  std::int64_t peers = 0;
  std::int64_t webseed = 0;
  std::int64_t twice = 0;
  int banned = 0;
};
LoggedEnd LastLoggedEnd(const std::filesystem::path& log);
