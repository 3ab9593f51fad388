// The content server of a build without libtorrent: it publishes no torrent, so every
// "<path>.torrent" that is not a file of its own is not found, and downloads take the web path.
#include "torrent_cache.h"

struct CTorrentCache::Entry {};

CTorrentCache::CTorrentCache(std::filesystem::path rootFolder, TorrentSettings torrentSettings)
    : root(std::move(rootFolder)), settings(std::move(torrentSettings)) {}

CTorrentCache::~CTorrentCache() = default;

bool CTorrentCache::IsAvailable() { return false; }

std::shared_ptr<CTorrentCache::Entry> CTorrentCache::EntryFor(const std::filesystem::path&) {
  return nullptr;
}

TorrentAnswer CTorrentCache::Get(const std::string&) {
  TorrentAnswer answer;
  answer.status = 404;
  answer.body = "this server publishes no torrents\n";
  return answer;
}
