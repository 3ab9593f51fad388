#include "nuvo_torrent/torrent_maker.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include <exception>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>

namespace nuvo_torrent {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MIN_PIECE_BYTES = 16 * 1024;
constexpr std::uint64_t MAX_PIECE_BYTES = 16 * 1024 * 1024;

bool HasScheme(const std::string& url, std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes) {
    const std::string prefix = std::string(scheme) + "://";
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool CheckUrls(const TorrentOptions& options, std::string& error) {
  for (const auto& url : options.trackers) {
    if (!HasScheme(url, {"http", "https", "udp"}) || HasControlCharacter(url)) {
      error = "not a tracker URL (http, https or udp): " + url;
      return false;
    }
  }
  for (const auto& url : options.webSeeds) {
    if (!HasScheme(url, {"http", "https"}) || HasControlCharacter(url)) {
      error = "not a web seed URL (http or https): " + url;
      return false;
    }
  }
  return true;
}

// The file as a regular, non-empty file, with its absolute path and size.
bool CheckFile(const std::string& file, fs::path& absolute, std::uint64_t& size,
               fs::file_time_type& modified, std::string& error) {
  std::error_code ec;
  absolute = fs::absolute(file, ec);
  const auto status = ec ? fs::file_status{} : fs::status(absolute, ec);
  if (ec || !fs::exists(status)) {
    error = "no such file: " + file;
    return false;
  }
  if (!fs::is_regular_file(status)) {
    error = "not a regular file: " + file;
    return false;
  }
  size = fs::file_size(absolute, ec);
  if (ec) {
    error = "cannot read the size of " + file + ": " + ec.message();
    return false;
  }
  if (size == 0) {
    error = "an empty file has no torrent: " + file;
    return false;
  }
  modified = fs::last_write_time(absolute, ec);
  if (ec) {
    error = "cannot read the time of " + file + ": " + ec.message();
    return false;
  }
  return true;
}

std::string Hex(const lt::sha1_hash& hash) {
  std::ostringstream out;
  out << hash;
  return out.str();
}

}  // namespace

bool IsValidPieceSize(std::uint64_t bytes) {
  return bytes >= MIN_PIECE_BYTES && bytes <= MAX_PIECE_BYTES && (bytes & (bytes - 1)) == 0;
}

MakeOutcome MakeTorrent(const TorrentOptions& options, MadeTorrent& made, std::string& error) {
  if (options.pieceBytes != 0 && !IsValidPieceSize(options.pieceBytes)) {
    error = "piece size must be a power of two from 16 KiB to 16 MiB";
    return MakeOutcome::REFUSED;
  }
  if (!CheckUrls(options, error)) return MakeOutcome::REFUSED;
  fs::path absolute;
  std::uint64_t size = 0;
  fs::file_time_type modified;
  if (!CheckFile(options.file, absolute, size, modified, error)) return MakeOutcome::REFUSED;
  try {
    lt::file_storage files;
    files.add_file(absolute.filename().string(), static_cast<std::int64_t>(size));
    // Version 1 only: a hybrid torrent would carry v2 keys that older clients reject or
    // misread, and nothing here needs per-file Merkle trees.
    lt::create_torrent torrent(files, static_cast<int>(options.pieceBytes),
                               lt::create_torrent::v1_only);
    int tier = 0;
    for (const auto& url : options.trackers) torrent.add_tracker(url, tier++);
    for (const auto& url : options.webSeeds) torrent.add_url_seed(url);
    torrent.set_priv(options.isPrivate);
    torrent.set_creator("nuvo-torrent");
    lt::error_code ec;
    lt::set_piece_hashes(torrent, absolute.parent_path().string(), ec);
    if (ec) {
      error = "cannot hash " + options.file + ": " + ec.message();
      return MakeOutcome::REFUSED;
    }
    // Hashes of a file written meanwhile describe no version of it.
    std::error_code changed;
    if (fs::file_size(absolute, changed) != size || changed ||
        fs::last_write_time(absolute, changed) != modified || changed) {
      error = options.file + " changed while it was hashed";
      return MakeOutcome::FILE_CHANGED;
    }
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    // Read back, so that what is published is what a client will parse.
    const lt::torrent_info info(lt::span<char const>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())),
                                lt::from_span);
    made.bytes = std::move(bytes);
    made.infoHash = Hex(info.info_hashes().v1);
    made.fileBytes = size;
    made.pieces = info.num_pieces();
    return MakeOutcome::MADE;
  } catch (const std::exception& e) {
    error = "cannot make the torrent of " + options.file + ": " + e.what();
    return MakeOutcome::REFUSED;
  }
}

}  // namespace nuvo_torrent
