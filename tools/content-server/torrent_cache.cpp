#include "torrent_cache.h"

#include <system_error>

#include "nuvo_torrent/torrent_maker.h"

namespace fs = std::filesystem;

struct CTorrentCache::Entry {
  std::mutex mutex;  // held while the torrent is made, so one request hashes and the rest wait
  bool valid = false;
  std::uintmax_t size = 0;
  fs::file_time_type modified;
  nuvo_torrent::MadeTorrent torrent;
};

namespace {

constexpr const char* TORRENT_SUFFIX = ".torrent";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The regular file below root that the request path names, or an empty path. Every segment
// is checked before the path is resolved, and the resolved file must still lie below root (a
// link inside the root may not lead out of it).
fs::path FileBelow(const fs::path& root, const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/' || EndsWith(requestPath, TORRENT_SUFFIX) ||
      requestPath.find('\\') != std::string::npos ||
      requestPath.find('\0') != std::string::npos) {
    return {};
  }
  const fs::path relative = fs::path(requestPath.substr(1)).lexically_normal();
  if (relative.empty() || relative.is_absolute()) return {};
  for (const auto& part : relative) {
    if (part == "..") return {};
  }
  std::error_code ec;
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec || !fs::is_regular_file(file, ec)) return {};
  const fs::path inside = file.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return {};
  return file;
}

TorrentAnswer NotFound() {
  TorrentAnswer answer;
  answer.status = 404;
  answer.body = "no such file\n";
  return answer;
}

}  // namespace

CTorrentCache::CTorrentCache(fs::path rootFolder, TorrentSettings torrentSettings)
    : settings(std::move(torrentSettings)) {
  std::error_code ec;
  root = fs::canonical(rootFolder, ec);
  if (ec) root = std::move(rootFolder);
}

CTorrentCache::~CTorrentCache() = default;

bool CTorrentCache::IsAvailable() { return true; }

std::shared_ptr<CTorrentCache::Entry> CTorrentCache::EntryFor(const fs::path& file) {
  std::lock_guard lock(entriesMutex);
  auto& entry = entries[file];
  if (!entry) entry = std::make_shared<Entry>();
  return entry;
}

TorrentAnswer CTorrentCache::Get(const std::string& filePath) {
  const fs::path file = FileBelow(root, filePath);
  if (file.empty()) return NotFound();
  const auto entry = EntryFor(file);
  std::lock_guard lock(entry->mutex);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  const auto modified = ec ? fs::file_time_type{} : fs::last_write_time(file, ec);
  if (ec) return NotFound();
  TorrentAnswer answer;
  if (!entry->valid || entry->size != size || entry->modified != modified) {
    entry->valid = false;
    nuvo_torrent::TorrentOptions options;
    options.file = file.string();
    options.trackers = settings.trackers;
    options.pieceBytes = settings.pieceBytes;
    std::string error;
    const auto outcome = nuvo_torrent::MakeTorrent(options, entry->torrent, error);
    if (outcome != nuvo_torrent::MakeOutcome::MADE) {
      // A file that changed under the hashing gets a torrent on a later request; an empty or
      // unreadable one has none.
      answer.status = outcome == nuvo_torrent::MakeOutcome::FILE_CHANGED ? 503 : 404;
      answer.body = error + "\n";
      return answer;
    }
    entry->valid = true;
    entry->size = size;
    entry->modified = modified;
    answer.made = true;
  }
  answer.status = 200;
  answer.body = entry->torrent.bytes;
  answer.infoHash = entry->torrent.infoHash;
  return answer;
}
