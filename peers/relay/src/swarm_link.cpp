#include "swarm_link.h"

#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "relay_address.h"

namespace {

constexpr std::string_view PIN_KEY = "btih=";
constexpr std::size_t HASH_DIGITS = 40;

// The hash of "btih=<hex>", lower-case; nothing when the field is not a pin, an empty string
// when it is one that does not parse.
std::optional<std::string> PinOf(std::string_view field) {
  if (!StartsWithIgnoringCase(field, PIN_KEY)) return std::nullopt;
  field.remove_prefix(PIN_KEY.size());
  std::string hash;
  if (field.size() != HASH_DIGITS) return std::string();
  for (char c : field) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
    hash.push_back(c);
  }
  return hash;
}

// Keeps the first pin; false for a malformed one or a second that differs.
bool TakePin(std::optional<std::string> pin, std::optional<std::string>& kept) {
  if (!pin) return true;
  if (pin->empty() || (kept && *kept != *pin)) return false;
  kept = std::move(pin);
  return true;
}

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextCleanup {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::optional<PinnedLink> ReadPinnedLink(const std::string& link, const std::string& address) {
  PinnedLink pinned{address, std::nullopt};
  const std::size_t hashMark = address.find('#');
  if (hashMark != std::string::npos) {
    const std::optional<std::string> pin = PinOf(std::string_view(address).substr(hashMark + 1));
    if (!TakePin(pin, pinned.infoHash)) return std::nullopt;
    // Any other fragment stays as it was: it is never sent, and names the download as before.
    if (pin) pinned.address = address.substr(0, hashMark);
  }
  constexpr std::string_view SCHEME = "relay://";
  if (!StartsWithIgnoringCase(link, SCHEME)) return pinned;
  std::string_view rest = std::string_view(link).substr(SCHEME.size());
  while (true) {
    const std::size_t bar = rest.find('|');
    if (!TakePin(PinOf(rest.substr(0, bar)), pinned.infoHash)) return std::nullopt;
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return pinned;
}

std::optional<std::string> TorrentAddressOf(const std::string& address) {
  std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* rawPath = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PATH, &rawPath, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, TextCleanup> path(rawPath);
  const std::string torrentPath = std::string(path.get()) + ".torrent";
  if (curl_url_set(url.get(), CURLUPART_PATH, torrentPath.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* rawResult = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &rawResult, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, TextCleanup> result(rawResult);
  return std::string(result.get());
}
