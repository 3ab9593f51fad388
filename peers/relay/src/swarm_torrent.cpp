/*
 * Decodes untrusted torrent bytes in two stages. VetTorrent first inspects the raw dictionary,
 * where the name still stands as the sender wrote it, and only then lets libtorrent build a
 * torrent_info from the same tree. Each check that fails returns early with info still null, so a
 * caller can tell the outcomes apart by info, notATorrent and reason.
 */
#include "swarm_torrent.h"

#include <sstream>

#include <libtorrent/bdecode.hpp>

namespace {

constexpr int MOST_DEPTH = 100;
constexpr int MOST_TOKENS = 3000000;

// A name that stays one element inside the download's folder on every system.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, pass
  // for a control character and get the name refused.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      // The longest escape, such as \x1b, takes four characters and the terminating null, so eight
      // bytes suffice.
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      shown += escape;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

}  // namespace

std::string InfoHashText(const lt::torrent_info& info) {
  std::ostringstream text;
  text << info.info_hashes().v1;
  return text.str();
}

VettedTorrent VetTorrent(std::string_view bytes, const std::optional<std::string>& pinnedHash,
                         const std::string& from, std::size_t mostBytes) {
  VettedTorrent vetted;
  lt::error_code error;
  int errorPosition = 0;
  // The decoded nodes point into bytes instead of copying them, so the buffer must stay unchanged
  // until parsed is built.
  const lt::bdecode_node root = lt::bdecode(lt::span<char const>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())),
                                            error, &errorPosition, MOST_DEPTH, MOST_TOKENS);
  if (error || root.type() != lt::bdecode_node::dict_t ||
      root.dict_find_dict("info").type() != lt::bdecode_node::dict_t) {
    vetted.notATorrent = true;
    return vetted;
  }
  const lt::bdecode_node info = root.dict_find_dict("info");
  // libtorrent would make a name that leaves the folder harmless; such a torrent is not ours.
  if (info.dict_find("files")) {
    vetted.reason = "the torrent at " + from + " holds several files";
    return vetted;
  }
  // A missing name, or one that is no string, comes back empty and is refused by IsPlainName.
  const lt::string_view rawName = info.dict_find_string_value("name");
  const std::string_view name(rawName.data(), rawName.size());
  if (!IsPlainName(name)) {
    vetted.reason = "the torrent at " + from + " names a file outside its folder: " + Printable(name);
    return vetted;
  }
  lt::load_torrent_limits limits;
  limits.max_buffer_size = static_cast<int>(mostBytes);
  limits.max_decode_depth = MOST_DEPTH;
  limits.max_decode_tokens = MOST_TOKENS;
  std::shared_ptr<lt::torrent_info> parsed;
  try {
    parsed = std::make_shared<lt::torrent_info>(root, limits);
  } catch (const std::exception& failure) {
    vetted.reason = "the torrent at " + from + " is damaged (" + failure.what() + ")";
    return vetted;
  }
  // Catches several files described without a "files" key, as in a v2 file tree.
  if (parsed->num_files() != 1) {
    vetted.reason = "the torrent at " + from + " holds several files";
    return vetted;
  }
  if (!parsed->info_hashes().has_v1()) {
    vetted.reason = "the torrent at " + from + " has no v1 piece hashes";
    return vetted;
  }
  if (parsed->total_size() <= 0) {
    vetted.reason = "the torrent at " + from + " describes an empty file";
    return vetted;
  }
  const std::string hash = InfoHashText(*parsed);
  // Compared as text, so the pinned hash has to be in the lower-case form InfoHashText gives.
  if (pinnedHash && *pinnedHash != hash) {
    vetted.reason = "the torrent at " + from + " has info-hash " + hash + ", not the pinned " +
                    *pinnedHash;
    return vetted;
  }
  vetted.info = std::move(parsed);
  return vetted;
}
