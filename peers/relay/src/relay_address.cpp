#include "relay_address.h"

#include <string_view>

// lowerPrefix must be lower-case already, as only text is folded.
bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

namespace {

bool IsWebAddress(std::string_view text) {
  return StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://");
}

// "k=1" and the like: a name, '=' and a value, with no '/' before the '='.
bool IsOption(std::string_view field) {
  const std::size_t equals = field.find('=');
  // "k=1" is an option, but "host/a?x=1" is not, because its '/' comes before the '='.
  return equals != std::string_view::npos && field.substr(0, equals).find('/') == std::string_view::npos;
}

bool HasControlCharacters(std::string_view text) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> AddressFromRelayLink(const std::string& link) {
  if (HasControlCharacters(link)) return std::nullopt;
  if (IsWebAddress(link)) return link;
  constexpr std::string_view SCHEME = "relay://";
  if (!StartsWithIgnoringCase(link, SCHEME)) return std::nullopt;
  std::string_view rest = std::string_view(link).substr(SCHEME.size());
  std::optional<std::string> hostPath;
  while (true) {
    const std::size_t bar = rest.find('|');
    // On the last field bar is npos, and substr then takes all that is left.
    const std::string_view field = rest.substr(0, bar);
    if (IsWebAddress(field)) return std::string(field);
    if (!field.empty() && !hostPath && !IsOption(field) && field.find("://") == std::string_view::npos) {
      hostPath = "http://" + std::string(field);
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return hostPath;
}
