/*
 * Turns command-line text into a switch map in two steps: Tokenise splits it at unquoted white
 * space, then Classify sorts each token by its prefix. A token without a prefix becomes the
 * leading argument if it is the first and is dropped otherwise. Repeated Parse calls add to the
 * same map.
 */
#include "shell/cmd_line_parser.h"

#include <cwctype>
#include <string_view>
#include <vector>

namespace {

constexpr char16_t QUOTE = u'"';

bool IsWhiteSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// White space outside quotes ends a token; a quote only flips the quote state and never starts
// a token, yet stays part of a token it stands in.
std::vector<std::u16string> Tokenise(const std::u16string& text) {
  std::vector<std::u16string> tokens;
  bool inQuotes = false;
  bool inToken = false;
  std::u16string current;
  for (char16_t c : text) {
    if (c == QUOTE) {
      inQuotes = !inQuotes;
      if (inToken) current.push_back(c);
      continue;
    }
    if (!inQuotes && IsWhiteSpace(c)) {
      if (inToken) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token.
      current.clear();
      inToken = false;
      continue;
    }
    inToken = true;
    current.push_back(c);
  }
  // The last token has no white space after it to end it.
  if (inToken) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

CCmdLineParser::CCmdLineParser(const char16_t* value) : text(value) { Parse(text); }

void CCmdLineParser::Parse(const std::u16string& value) {
  std::vector<std::u16string> tokens = Tokenise(value);
  for (std::size_t i = 0; i < tokens.size(); ++i) Classify(tokens[i], i == 0);
}

void CCmdLineParser::Classify(const std::u16string& token, bool first) {
  // Longest first: were "-" tried before "--", the switch --type would be stored as "-type".
  static constexpr std::u16string_view PREFIXES[] = {u"--", u"-", u"/"};
  for (std::u16string_view prefix : PREFIXES) {
    if (!std::u16string_view(token).starts_with(prefix)) continue;
    std::u16string rest = token.substr(prefix.size());
    // Only the first ":" or "=" splits, so --dir="C:\a b" gives the name dir and, without its
    // quotes, the value C:\a b. With no separator the whole rest is the name and the value is
    // empty.
    std::size_t sep = rest.find_first_of(u":=");
    std::u16string name = rest.substr(0, sep);
    std::u16string value;
    if (sep != std::u16string::npos) {
      value = rest.substr(sep + 1);
      if (!value.empty() && value.front() == QUOTE) value.erase(0, 1);
      if (!value.empty() && value.back() == QUOTE) value.pop_back();
    }
    switches.emplace(std::move(name), std::move(value));  // the first occurrence wins
    return;
  }
  if (!first) return;
  leadingArgument = token;
  if (leadingArgument.size() >= 2 && leadingArgument.front() == QUOTE &&
      leadingArgument.back() == QUOTE) {
    leadingArgument = leadingArgument.substr(1, leadingArgument.size() - 2);
  }
}

std::u16string CCmdLineParser::GetValue(const std::u16string& name) const {
  auto it = switches.find(name);
  return it == switches.end() ? std::u16string() : it->second;
}
