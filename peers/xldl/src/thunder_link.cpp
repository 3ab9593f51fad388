/*
 * Turns a link into the http or https address to fetch. A direct link is returned as given; a
 * thunder link loses its trailing slashes, is base64-decoded, checked for its AA and ZZ marks and
 * unwrapped, and the address inside must pass the same checks as a direct link. A failure at any
 * step gives an empty optional.
 */
#include "thunder_link.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace xldl {

namespace {

// Only text is lowered before comparing, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

bool IsHttpAddress(std::string_view address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

bool HasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  // For example, "QUE=" decodes to a length of 3 with one padding character, which leaves the two
  // bytes "AA".
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  return std::string(reinterpret_cast<const char*>(out.data()),
                     static_cast<std::size_t>(length) - padding);
}

}  // namespace

std::optional<std::string> ResolveLink(std::string_view link) {
  if (HasControlCharacters(link)) return std::nullopt;
  if (IsHttpAddress(link)) return std::string(link);
  constexpr std::string_view THUNDER = "thunder://";
  if (!StartsWithNoCase(link, THUNDER)) return std::nullopt;
  std::string_view encoded = link.substr(THUNDER.size());
  while (!encoded.empty() && encoded.back() == '/') encoded.remove_suffix(1);
  std::optional<std::string> decoded = DecodeBase64(encoded);
  // Four bytes is the least that holds both marks. The size is tested first, so that size - 2 here
  // and size - 4 below cannot wrap.
  if (!decoded || decoded->size() < 4 || decoded->compare(0, 2, "AA") != 0 ||
      decoded->compare(decoded->size() - 2, 2, "ZZ") != 0) {
    return std::nullopt;
  }
  std::string address = decoded->substr(2, decoded->size() - 4);
  // A thunder link names an http or https address, never another thunder link.
  if (!IsHttpAddress(address) || HasControlCharacters(address)) return std::nullopt;
  return address;
}

}  // namespace xldl
