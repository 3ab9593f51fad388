/*
 * Moves a generated file between two libtorrent sessions in this process, and names and selects
 * the disk back ends they can use. MoveFileBetweenSessions writes the file, builds one torrent for
 * both sides, lets the seed check its copy and then points the downloader straight at the seed's
 * port. Both sessions are driven by polling: each loop waits briefly for an alert, drains the
 * queue and looks at the torrent's state again. One deadline, set before the file is written,
 * bounds the polling loops.
 */
#include "loopback_swarm.h"

#include <fstream>
#include <iterator>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <random>
#include <stdexcept>

namespace relay_swarm_probe {
namespace {

using Clock = std::chrono::steady_clock;
// 256 KiB: a file of 6 MiB + 12345 bytes makes 24 whole pieces and a last one of 12345 bytes.
constexpr int PIECE_SIZE = 256 * 1024;

void WriteRandomFile(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(20270103);
  std::vector<char> block(1 << 20);
  for (std::uint64_t left = size; left > 0;) {
    for (char& c : block) c = static_cast<char>(random());
    // The last block is cut to what is left: 6 MiB + 12345 bytes go out as six full blocks, then
    // 12345 bytes.
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), n);
    left -= static_cast<std::uint64_t>(n);
  }
  // Stream errors stick, so one check here catches a failed open as well as a failed write in the
  // loop.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::shared_ptr<lt::torrent_info> MakeTorrent(const std::filesystem::path& file) {
  lt::file_storage files;
  lt::add_files(files, file.string());
  lt::create_torrent torrent(files, PIECE_SIZE);
  // Takes the folder that holds the file, because paths inside the torrent are relative to it. The
  // hashes must be set before generate().
  lt::set_piece_hashes(torrent, file.parent_path().string());
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), torrent.generate());
  return std::make_shared<lt::torrent_info>(bytes, lt::from_span);
}

// Loopback only: no DHT, local discovery or port mapping, and several peers on one address.
lt::session_params LoopbackSession(EDiskBackend backend) {
  lt::settings_pack pack;
  // Port 0 lets the system pick a free port, so the two sessions cannot collide; ListenPort finds
  // out which one it was.
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // ListenPort and CollectDisconnects depend on these categories: status brings the listen
  // results, connect the disconnects and peer the peer errors.
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::peer |
                                                  lt::alert_category::status |
                                                  lt::alert_category::connect);
  lt::session_params params(std::move(pack));
  // Default matches neither test and keeps the constructor libtorrent chose itself.
  if (backend == EDiskBackend::Pread) params.disk_io_constructor = lt::posix_disk_io_constructor;
#if TORRENT_HAVE_MMAP || TORRENT_HAVE_MAP_VIEW_OF_FILE
  if (backend == EDiskBackend::Mmap) params.disk_io_constructor = lt::mmap_disk_io_constructor;
#else
  if (backend == EDiskBackend::Mmap) throw std::runtime_error("no mmap disk back end here");
#endif
  return params;
}

// The session's listening port, from its alert.
int ListenPort(lt::session& session, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    // The short wait lets the loop look at the deadline again even when no alert comes.
    session.wait_for_alert(std::chrono::milliseconds(100));
    std::vector<lt::alert*> alerts;
    session.pop_alerts(&alerts);
    for (lt::alert* a : alerts) {
      if (auto* ok = lt::alert_cast<lt::listen_succeeded_alert>(a)) return ok->port;
      if (auto* failed = lt::alert_cast<lt::listen_failed_alert>(a))
        throw std::runtime_error("listen: " + failed->message());
    }
  }
  throw std::runtime_error("the session never listened");
}

lt::torrent_handle AddTorrent(lt::session& session, std::shared_ptr<lt::torrent_info> info,
                              const std::filesystem::path& savePath) {
  lt::add_torrent_params params;
  params.ti = std::move(info);
  // For the seed this folder already holds the file, so libtorrent checks it instead of
  // downloading.
  params.save_path = savePath.string();
  return session.add_torrent(std::move(params));
}

bool Seeding(const lt::torrent_handle& handle) {
  return handle.status().state == lt::torrent_status::seeding;
}

// Copies each message out at once, since libtorrent frees the popped alerts on the next pop_alerts
// call.
void CollectDisconnects(lt::session& session, std::vector<std::string>& disconnects) {
  std::vector<lt::alert*> alerts;
  session.pop_alerts(&alerts);
  for (lt::alert* a : alerts) {
    if (lt::alert_cast<lt::peer_disconnected_alert>(a) || lt::alert_cast<lt::peer_error_alert>(a))
      disconnects.push_back(a->message());
  }
}

}  // namespace

std::string PublishedTorrent(const std::filesystem::path& file, int pieceSize) {
  lt::file_storage files;
  lt::add_files(files, file.string());
  // v1_only leaves out the v2 hashes, unlike MakeTorrent, which keeps libtorrent's default format.
  lt::create_torrent torrent(files, pieceSize, lt::create_torrent::v1_only);
  lt::set_piece_hashes(torrent, file.parent_path().string());
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), torrent.generate());
  return bytes;
}

// Uses the same condition as LoopbackSession, so no back end listed here makes it throw.
std::vector<EDiskBackend> DiskBackends() {
#if TORRENT_HAVE_MMAP || TORRENT_HAVE_MAP_VIEW_OF_FILE
  return {EDiskBackend::Default, EDiskBackend::Pread, EDiskBackend::Mmap};
#else
  return {EDiskBackend::Default, EDiskBackend::Pread};
#endif
}

std::string DiskBackendName(EDiskBackend backend) {
  switch (backend) {
    case EDiskBackend::Pread:
      return "pread";
    case EDiskBackend::Mmap:
      return "mmap";
    case EDiskBackend::Default:
      break;
  }
  return "default";
}

// Leaves backend untouched when it returns false. "mmap" parses even in a build without that back
// end; LoopbackSession is what rejects it then.
bool ParseDiskBackend(const std::string& text, EDiskBackend& backend) {
  for (EDiskBackend candidate : {EDiskBackend::Default, EDiskBackend::Pread, EDiskBackend::Mmap}) {
    if (text == DiskBackendName(candidate)) {
      backend = candidate;
      return true;
    }
  }
  return false;
}

SwarmRun MoveFileBetweenSessions(const std::filesystem::path& folder, std::uint64_t size,
                                 EDiskBackend backend, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  const auto seedFolder = folder / "seed";
  WriteRandomFile(seedFolder / "payload.bin", size);
  auto info = MakeTorrent(seedFolder / "payload.bin");

  SwarmRun run;
  lt::session seed(LoopbackSession(backend));
  lt::session leech(LoopbackSession(backend));
  const int seedPort = ListenPort(seed, deadline);
  // The port is not needed, but the call makes sure the downloader listens, and throws if it
  // cannot.
  ListenPort(leech, deadline);

  const auto checkStart = Clock::now();
  auto seedHandle = AddTorrent(seed, info, seedFolder);
  while (!Seeding(seedHandle) && Clock::now() < deadline) {
    seed.wait_for_alert(std::chrono::milliseconds(50));
    // Draining matters for the wait too: wait_for_alert returns at once while alerts are queued,
    // so the loop would spin.
    CollectDisconnects(seed, run.disconnects);
  }
  run.seedCheck = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - checkStart);

  const auto transferStart = Clock::now();
  auto leechHandle = AddTorrent(leech, info, folder / "leech");
  // With discovery off and no tracker in the torrent, the downloader learns of the seed only
  // through this call.
  leechHandle.connect_peer(
      {lt::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(seedPort)});
  // The assignment is intended, and it comes before the clock check, so a transfer that finishes
  // during the last wait still counts as complete. On a timeout the run is returned with complete
  // false and the disconnects gathered so far.
  while (!(run.complete = Seeding(leechHandle)) && Clock::now() < deadline) {
    leech.wait_for_alert(std::chrono::milliseconds(50));
    CollectDisconnects(leech, run.disconnects);
    CollectDisconnects(seed, run.disconnects);
  }
  run.transfer =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transferStart);
  return run;
}

}  // namespace relay_swarm_probe
