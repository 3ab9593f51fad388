/*
 * Builds what a swarm test needs around the library: torrents hashed from real files, a tracker
 * child process, an HTTP server for the file, extra libtorrent peers and a reader for the log. A
 * torrent travels as bencoded bytes, which the web seed hands out and TorrentOf parses back for
 * the tracker's list or a peer. The tracker picks its port on construction, so its announce
 * address can go into a torrent before Start needs that torrent's hash. The web seed answers on
 * server threads while the test changes its behaviour, so they share atomics and one locked set of
 * client ports.
 */
#include "swarm_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_status.hpp>

int FreePort() {
  // The port stays zero in the zeroed address, so bind lets the system pick one and getsockname
  // reads it back. Closing the socket gives the number up for whoever binds it next.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string MakeTorrent(const std::filesystem::path& file, int pieceSize, const std::string& tracker) {
  lt::file_storage files;
  // The torrent stores the name without its folder, so the hashing below must get the parent
  // folder: for /tmp/a/game.bin it stores game.bin and reads under /tmp/a.
  lt::add_files(files, file.string());
  lt::create_torrent torrent(files, pieceSize, lt::create_torrent::v1_only);
  if (!tracker.empty()) torrent.add_tracker(tracker);
  lt::set_piece_hashes(torrent, file.parent_path().string());
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), torrent.generate());
  return bytes;
}

std::shared_ptr<lt::torrent_info> TorrentOf(const std::string& bytes) {
  return std::make_shared<lt::torrent_info>(lt::span<char const>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())),
                                            lt::from_span);
}

CTracker::CTracker() : port(FreePort()) {}

bool CTracker::Start(const std::vector<std::string>& torrents,
                     const std::filesystem::path& whitelist) {
  {
    // The inner scope closes the list, and so flushes it, before the tracker starts. Each line is
    // one v1 info-hash in hex.
    std::ofstream list(whitelist);
    for (const std::string& bytes : torrents) {
      std::ostringstream hash;
      hash << TorrentOf(bytes)->info_hashes().v1;
      list << hash.str() << "\n";
    }
  }
  // It drops to user nobody before it reads the list.
  namespace fs = std::filesystem;
  // Search permission on the folder lets that user reach the list, read permission lets it open
  // it. Only the direct parent is changed, so the folders above must already let others through.
  fs::permissions(whitelist.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(whitelist, fs::perms::others_read, fs::perm_options::add);
  test_support::ChildSpec spec;
  spec.argv = {"/usr/bin/opentracker", "-i", "127.0.0.1", "-p", std::to_string(port), "-P",
               std::to_string(port), "-d", "/", "-w", whitelist.string()};
  spec.output = test_support::ChildOutput::DISCARD;
  spec.errorFile = whitelist.string() + ".log";
  process = std::make_unique<test_support::CChildProcess>(spec);
  // Up once it answers for the first torrent: it reads its list a moment after it starts, and
  // a peer refused before then would wait a minute before it asked again.
  std::string encoded;
  // The probe needs a first torrent, so the vector must not be empty.
  const lt::sha1_hash first = TorrentOf(torrents.front())->info_hashes().v1;
  for (const char c : first) {
    char escape[4];
    // The cast keeps bytes from 0x80 up to two digits: 0xab gives %ab, whereas a negative char
    // would widen to ffffffab and be cut to %ff. Three characters and the terminator fill the
    // buffer.
    std::snprintf(escape, sizeof(escape), "%%%02x", static_cast<unsigned char>(c));
    encoded += escape;
  }
  // The stopped event keeps the probe from being listed as a peer that real ones would try to
  // reach.
  const std::string probe = "/announce?info_hash=" + encoded +
                            "&peer_id=-NT0000-000000000000&port=1&uploaded=0&downloaded=0"
                            "&left=0&compact=1&event=stopped";
  // 300 tries with 10 ms between them wait about 3 s plus the requests' own time; a tracker that
  // exits ends the loop early.
  for (int i = 0; i < 300 && process->Running(); ++i) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result answer = client.Get(probe);
    // A tracker puts its refusal in the body, so status 200 alone does not show that the torrent
    // is on its list.
    if (answer && answer->status == 200 && answer->body.find("failure") == std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string CTracker::Announce() const {
  return "http://127.0.0.1:" + std::to_string(port) + "/announce";
}

CWebSeed::CWebSeed(std::string fileContent, std::optional<std::string> torrentBytes)
    : content(std::move(fileContent)), torrent(std::move(torrentBytes)) {
  server.Get("/file.torrent", [this](const httplib::Request& request, httplib::Response& response) {
    Saw(request);
    ++torrentRequests;
    // Tested before the torrent itself, so the redirect is sent even when there is none. The
    // request that follows it is not counted.
    if (redirect) {
      response.set_redirect("/elsewhere.torrent", 302);
      return;
    }
    if (!torrent) {
      response.status = 404;
      response.set_content("<html><body>not found</body></html>", "text/html");
      return;
    }
    response.set_content(*torrent, "application/x-bittorrent");
  });
  server.Get("/elsewhere.torrent", [this](const httplib::Request&, httplib::Response& response) {
    if (torrent) response.set_content(*torrent, "application/x-bittorrent");
  });
  server.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
    Saw(request);
    // Stop works in two places: new requests get 503 here, and answers under way break off at
    // their next chunk.
    if (stopped) {
      response.status = 503;
      return;
    }
    response.set_header("ETag", "\"swarm\"");
    // Raised before the provider is set; the release callback lowers it however the answer ends.
    ++answering;
    response.set_content_provider(
        content.size(), "application/octet-stream",
        [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (stopped) return false;
          // At most 16 KiB per call, so a 40 KiB range goes out as 16, 16 and 8, with the stop
          // flag and the pause read anew each time.
          const std::size_t n = std::min<std::size_t>(length, 16 * 1024);
          const auto wait = pause.load();
          if (wait.count() > 0) std::this_thread::sleep_for(wait);
          sent += static_cast<std::int64_t>(n);
          return sink.write(content.data() + offset, n);
        },
        [this](bool) { --answering; });
  });
  port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

CWebSeed::~CWebSeed() {
  // Set before the server stops, so an answer still being sent gives up at its next chunk instead
  // of holding up the join.
  stopped = true;
  server.stop();
  thread.join();
}

void CWebSeed::Saw(const httplib::Request& request) {
  std::lock_guard<std::mutex> lock(portsMutex);
  // A set, so requests on one kept-alive connection count once: three from port 40000 and one from
  // 40001 make 2.
  clientPorts.insert(request.remote_port);
}

int CWebSeed::Connections() const {
  std::lock_guard<std::mutex> lock(portsMutex);
  return static_cast<int>(clientPorts.size());
}

std::string CWebSeed::Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file"; }

CTestPeer::CTestPeer(int host) {
  lt::settings_pack pack;
  // Port 0 lets the system choose. Binding outgoing connections to the same address makes others
  // see this peer under it in both directions.
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0." + std::to_string(host) + ":0");
  pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0." + std::to_string(host));
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::alert_mask, 0);
  session = std::make_unique<lt::session>(lt::session_params(pack));
}

void CTestPeer::Add(lt::add_torrent_params params) {
  // Both flags are set by default; without them the torrent starts at once and outside the
  // session's queue. Other flags, such as seed mode, stay.
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  torrent = session->add_torrent(std::move(params));
}

void CTestPeer::Seed(std::shared_ptr<lt::torrent_info> info, const std::filesystem::path& folder,
                     bool unchecked) {
  lt::add_torrent_params params;
  params.ti = std::move(info);
  params.save_path = folder.string();
  if (unchecked) params.flags |= lt::torrent_flags::seed_mode;
  Add(std::move(params));
}

void CTestPeer::Leech(std::shared_ptr<lt::torrent_info> info, const std::filesystem::path& folder) {
  lt::add_torrent_params params;
  params.ti = std::move(info);
  params.save_path = folder.string();
  Add(std::move(params));
}

std::int64_t CTestPeer::Uploaded() const { return torrent.status().total_payload_upload; }
std::int64_t CTestPeer::Downloaded() const { return torrent.status().total_payload_download; }
bool CTestPeer::Finished() const { return torrent.status().is_finished; }

void CTestPeer::ConnectTo(const std::string& address, int port) {
  torrent.connect_peer({lt::make_address(address), static_cast<std::uint16_t>(port)});
}

LoggedEnd LastLoggedEnd(const std::filesystem::path& log) {
  LoggedEnd ended;
  std::ifstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("nuvo-relay ", 0) != 0) continue;
    // Starts afresh at each matching line, so the last one wins and no field of an earlier line
    // lingers.
    ended = LoggedEnd{};
    ended.found = true;
    std::istringstream fields(line);
    std::string field;
    // Fields are split at whitespace and then at the first equals sign: webseed=1024 gives 1024.
    // Words without one are skipped, and the counts must be numeric.
    while (fields >> field) {
      const std::size_t equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals);
      const std::string value = field.substr(equals + 1);
      if (key == "end") ended.end = value;
      if (key == "path") ended.path = value;
      if (key == "peers") ended.peers = std::stoll(value);
      if (key == "webseed") ended.webseed = std::stoll(value);
      if (key == "twice") ended.twice = std::stoll(value);
      if (key == "banned") ended.banned = std::stoi(value);
    }
  }
  return ended;
}
