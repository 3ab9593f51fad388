// The torrents the content server publishes beside its files: "<path>.torrent" for each file it
// serves, made on the first request, kept, and made again once the file's size or time changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TorrentSettings {
  std::vector<std::string> trackers;
  std::uint32_t pieceBytes = 0;  // 0: chosen by the file's size
};

struct TorrentAnswer {
  int status = 404;
  std::string body;    // the torrent, or the reason as text
  bool made = false;   // hashed for this request (not from the cache)
  std::string infoHash;
};

class CTorrentCache {
 public:
  CTorrentCache(std::filesystem::path root, TorrentSettings settings);
  ~CTorrentCache();
  CTorrentCache(const CTorrentCache&) = delete;
  CTorrentCache& operator=(const CTorrentCache&) = delete;

  // The torrent of the file that the request path names (percent-decoded, "/" first, without
  // ".torrent"): 200 with it; 404 for anything that is not a regular file below the root;
  // 503 while the file changes under the hashing.
  TorrentAnswer Get(const std::string& filePath);

  // Whether this build can make torrents at all.
  static bool IsAvailable();

 private:
  struct Entry;
  std::shared_ptr<Entry> EntryFor(const std::filesystem::path& file);

  std::filesystem::path root;
  TorrentSettings settings;
  std::mutex entriesMutex;
  std::map<std::filesystem::path, std::shared_ptr<Entry>> entries;
};
