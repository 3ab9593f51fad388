#include "swarm_session.h"

#include <algorithm>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>

#include "transfer_failure.h"

namespace {

constexpr auto ALERT_WAIT = std::chrono::milliseconds(250);
// How often the seeding is held against its bounds: at the upload cap, a quarter second more.
constexpr auto SEED_CHECK = std::chrono::milliseconds(250);
// libtorrent's own cap on a torrent's web seed connections (3) would quietly hold a lone
// download below what its HTTP path opens; each download's own list of entries is its limit.
constexpr int MOST_WEB_SEED_CONNECTIONS = 64;

std::mutex& SessionLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<CSwarmSession>& SessionSlot() {
  static std::shared_ptr<CSwarmSession> session;
  return session;
}

lt::settings_pack PackOf(const SwarmSettings& settings) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, settings.listenInterfaces);
  pack.set_bool(lt::settings_pack::enable_dht, settings.dht);
  pack.set_bool(lt::settings_pack::enable_lsd, settings.localPeerDiscovery);
  // A client on a home line opens no router ports of its own.
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::upload_rate_limit, settings.uploadBytesPerSecond);
  pack.set_int(lt::settings_pack::max_web_seed_connections, MOST_WEB_SEED_CONNECTIONS);
  // Encrypted where the other side can, plain where it cannot.
  pack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_enabled);
  pack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_enabled);
  pack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_both);
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip,
                settings.connectionsPerAddress);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error |
                                                  lt::alert_category::status |
                                                  lt::alert_category::storage |
                                                  lt::alert_category::peer |
                                                  lt::alert_category::block_progress);
  pack.set_str(lt::settings_pack::user_agent, "NuvoRelay/1.0");
  return pack;
}

// Every address in the global class alone: libtorrent's default puts private and loopback
// addresses in a class of their own without any rate limit, which the upload cap must cover.
lt::ip_filter OneClassForAll() {
  lt::ip_filter filter;
  const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
  filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
  filter.add_rule(lt::make_address("::"),
                  lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
  return filter;
}

}  // namespace

SwarmNews CSwarmMailbox::Take(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  changed.wait_for(guard, timeout, [this] { return fresh; });
  fresh = false;
  SwarmNews taken = news;
  news.resumeData.reset();
  news.resumeSaveFailed = false;
  news.blocks.clear();
  return taken;
}

bool CSwarmMailbox::WaitFor(std::chrono::milliseconds timeout, bool (*pred)(const SwarmNews&)) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, timeout, [this, pred] { return pred(news); });
}

void CSwarmMailbox::Post(const std::function<void(SwarmNews&)>& change, bool matters) {
  {
    std::lock_guard<std::mutex> guard(lock);
    change(news);
    if (!matters) return;
    fresh = true;
  }
  changed.notify_all();
}

void CSwarmMailbox::Clear() {
  std::lock_guard<std::mutex> guard(lock);
  news = SwarmNews{};
  fresh = false;
}

std::shared_ptr<CSwarmSession> CSwarmSession::Get(const SwarmSettings& settings) {
  std::lock_guard<std::mutex> guard(SessionLock());
  std::shared_ptr<CSwarmSession>& slot = SessionSlot();
  if (!slot) {
    try {
      slot = std::make_shared<CSwarmSession>(settings);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return slot;
}

void CSwarmSession::End() {
  std::shared_ptr<CSwarmSession> ending;
  {
    std::lock_guard<std::mutex> guard(SessionLock());
    ending.swap(SessionSlot());
  }
  // The last holder ends it: the alert thread, then the session itself.
}

// With libtorrent's default plugins: ut_metadata, ut_pex and smart_ban, which bans a peer by the
// blocks it sent in a piece that failed, once the piece has passed from others.
CSwarmSession::CSwarmSession(const SwarmSettings& settings)
    : settings(settings), session(lt::session_params(PackOf(settings))) {
  session.set_peer_class_filter(OneClassForAll());
  alertThread = std::thread([this] { ReadAlerts(); });
}

CSwarmSession::~CSwarmSession() {
  {
    std::lock_guard<std::mutex> guard(lock);
    ending = true;
  }
  // Wakes the wait for alerts.
  session.post_torrent_updates();
  if (alertThread.joinable()) alertThread.join();
}

lt::torrent_handle CSwarmSession::Add(lt::add_torrent_params params,
                                      std::shared_ptr<CSwarmMailbox> mailbox, std::string& error) {
  // Under the table's lock, so that no alert of the new torrent is read before it has its box.
  std::lock_guard<std::mutex> guard(lock);
  const lt::info_hash_t hashes = params.ti ? params.ti->info_hashes() : params.info_hashes;
  for (auto seed = seeds.begin(); seed != seeds.end();) {
    if (seed->hashes != hashes) {
      ++seed;
      continue;
    }
    session.remove_torrent(seed->handle);
    seed = seeds.erase(seed);
  }
  lt::error_code failure;
  lt::torrent_handle handle = session.add_torrent(std::move(params), failure);
  if (failure) {
    error = failure.message();
    return {};
  }
  mailboxes[handle] = mailbox;
  return handle;
}

void CSwarmSession::Remove(const lt::torrent_handle& handle) { session.remove_torrent(handle); }

void CSwarmSession::Seed(lt::add_torrent_params params, std::int64_t size) {
  if (settings.seedRatio <= 0.0 || settings.seedTime.count() <= 0) return;
  lt::error_code failure;
  std::lock_guard<std::mutex> guard(lock);
  const lt::info_hash_t hashes = params.ti->info_hashes();
  const lt::torrent_handle handle = session.add_torrent(std::move(params), failure);
  if (!failure) seeds.push_back({handle, hashes, size, std::chrono::steady_clock::now()});
}

void CSwarmSession::ReadAlerts() {
  std::vector<lt::alert*> alerts;
  auto lastSeedCheck = std::chrono::steady_clock::now();
  while (true) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (ending) return;
    }
    session.wait_for_alert(ALERT_WAIT);
    session.pop_alerts(&alerts);
    {
      std::lock_guard<std::mutex> guard(lock);
      for (lt::alert* alert : alerts) Dispatch(alert);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSeedCheck >= SEED_CHECK) {
      lastSeedCheck = now;
      EndSeedsPastBound();
    }
  }
}

// Under the table's lock.
void CSwarmSession::Dispatch(lt::alert* alert) {
  if (auto* removed = lt::alert_cast<lt::torrent_removed_alert>(alert)) {
    const auto found = mailboxes.find(removed->handle);
    if (found == mailboxes.end()) return;
    if (const auto box = found->second.lock()) {
      box->Post([](SwarmNews& news) { news.removed = true; });
    }
    mailboxes.erase(found);
    return;
  }
  auto* about = dynamic_cast<lt::torrent_alert*>(alert);
  if (about == nullptr) return;
  const auto found = mailboxes.find(about->handle);
  if (found == mailboxes.end()) return;
  const std::shared_ptr<CSwarmMailbox> box = found->second.lock();
  if (!box) return;
  if (auto* block = lt::alert_cast<lt::block_finished_alert>(alert)) {
    const ArrivedBlock arrived{block->endpoint, static_cast<int>(block->piece_index),
                               block->block_index};
    box->Post([&arrived](SwarmNews& news) { news.blocks.push_back(arrived); }, false);
  } else if (auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
    box->Post([saved](SwarmNews& news) { news.resumeData = std::move(saved->params); });
  } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(alert) != nullptr) {
    box->Post([](SwarmNews& news) { news.resumeSaveFailed = true; });
  } else if (auto* fileError = lt::alert_cast<lt::file_error_alert>(alert)) {
    // A system error reads as the HTTP path's file errors do ("disk full writing PATH").
    const bool system = fileError->error.category() == boost::system::generic_category() ||
                        fileError->error.category() == boost::system::system_category();
    std::string text = system ? DescribeFileError(fileError->error.value(), fileError->filename())
                              : fileError->error.message() + " on " + fileError->filename();
    box->Post([&text](SwarmNews& news) { news.error = std::move(text); });
  } else if (auto* torrentError = lt::alert_cast<lt::torrent_error_alert>(alert)) {
    std::string text = torrentError->error.message();
    box->Post([&text](SwarmNews& news) { news.error = std::move(text); });
  } else if (auto* webSeed = lt::alert_cast<lt::url_seed_alert>(alert)) {
    std::string text = webSeed->error ? webSeed->error.message() : webSeed->error_message();
    box->Post([&text](SwarmNews& news) { news.webSeedError = std::move(text); }, false);
  } else if (lt::alert_cast<lt::peer_ban_alert>(alert) != nullptr) {
    box->Post([](SwarmNews& news) { ++news.bannedPeers; });
  }
}

void CSwarmSession::EndSeedsPastBound() {
  std::lock_guard<std::mutex> guard(lock);
  const auto now = std::chrono::steady_clock::now();
  auto done = [&](const Seeding& seed) {
    if (!seed.handle.is_valid()) return true;
    const lt::torrent_status status = seed.handle.status();
    const bool gaveEnough =
        seed.size > 0 && static_cast<double>(status.all_time_upload) >=
                             settings.seedRatio * static_cast<double>(seed.size);
    const bool longEnough = now - seed.since >= settings.seedTime;
    const bool broken = static_cast<bool>(status.errc);
    if (gaveEnough || longEnough || broken) session.remove_torrent(seed.handle);
    return gaveEnough || longEnough || broken;
  };
  seeds.erase(std::remove_if(seeds.begin(), seeds.end(), done), seeds.end());
}
