// Names for GoogleTest's value-parameterised cases. CTest registers every case under its
// name, so a name must be an identifier and must stay the same from one build to the next:
// never an address, never object bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_names {

// Letters and digits kept; every run of other characters (non-ASCII included) becomes one '_'.
template <typename Char>
std::string Identifier(std::basic_string_view<Char> text) {
  std::string name;
  for (Char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name += static_cast<char>(c);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}
inline std::string Identifier(std::string_view text) { return Identifier<char>(text); }
inline std::string Identifier(std::u16string_view text) { return Identifier<char16_t>(text); }

// For tables whose texts differ only in punctuation: the case's position keeps names apart.
inline std::string Indexed(std::size_t index, const std::string& identifier) {
  return identifier.empty() ? std::to_string(index) : std::to_string(index) + "_" + identifier;
}

}  // namespace test_names
