// libFuzzer target: arbitrary UTF-16 text through CCmdLineParser.
//
// Input: byte 0 picks the decoding of the rest: odd → UTF-16LE pairs, even → one code unit per
// byte (so that mutations land on the characters the syntax cares about).
//
// The checks are properties of the documented syntax rather than a second parser: what the
// parser reports is found in the text, lookups agree with the switch table, and a switch written
// before or after the text behaves as "first occurrence wins" says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "shell/cmd_line_parser.h"

namespace {

using Switches = std::map<std::u16string, std::u16string>;

constexpr std::size_t MAX_PROBED_NAMES = 4;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "cmd_line_fuzz: %s\n", what);
  std::abort();
}

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (size == 0) return text;
  if (data[0] % 2 == 1) {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }
  } else {
    for (std::size_t i = 1; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  }
  return text;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

// A name that can be written as "-name:value" and read back as that name.
bool Writable(const std::u16string& name) {
  if (!name.empty() && name.front() == u'-') return false;  // "--" would take it
  for (char16_t c : name) {
    if (c == u'"' || c == u':' || c == u'=' || c == u'\0' ||
        std::iswspace(static_cast<wint_t>(c)) != 0) {
      return false;
    }
  }
  return true;
}

// The switch appears in the text as prefix, name and, when it has a separator, the value with
// at most one quote dropped on either side.
bool SwitchInText(const std::u16string& text, const std::u16string& name,
                  const std::u16string& value) {
  std::vector<std::u16string> cores;
  if (value.empty()) cores.push_back(name);
  for (char16_t sep : {u':', u'='}) {
    for (const char16_t* lead : {u"", u"\""}) {
      for (const char16_t* trail : {u"", u"\""}) {
        cores.push_back(name + sep + lead + value + trail);
      }
    }
  }
  for (const auto& core : cores) {
    if (Contains(text, u"-" + core) || Contains(text, u"/" + core)) return true;
  }
  return false;
}

CCmdLineParser ParseText(const std::u16string& text) {
  CCmdLineParser parser;
  parser.SetText(text);
  parser.Parse(text);
  return parser;
}

void CheckLookups(const CCmdLineParser& parser, const std::vector<std::u16string>& names) {
  const Switches& switches = parser.GetSwitches();
  for (const auto& name : names) {
    auto it = switches.find(name);
    Require(parser.GetValue(name) == (it == switches.end() ? std::u16string() : it->second),
            "GetValue disagrees with the switch table");
  }
}

std::vector<std::u16string> ProbedNames(const std::u16string& text, const Switches& switches) {
  std::vector<std::u16string> names = {u"action", u"type", u"", u"Action", u"actio"};
  names.push_back(text.substr(0, 8));
  for (const auto& [name, value] : switches) {
    names.push_back(name + u"x");
    if (!name.empty()) names.push_back(name.substr(0, name.size() - 1));
  }
  return names;
}

// A switch written in front of the text wins over any of the same name in it and takes away
// the leading argument; the text's own switches stay.
void CheckPrepended(const std::u16string& text, const Switches& before,
                    const std::u16string& name) {
  CCmdLineParser parser = ParseText(u"-" + name + u":front " + text);
  Switches expected = before;
  expected[name] = u"front";
  Require(parser.GetSwitches() == expected, "a switch in front of the text did not win");
  Require(parser.GetLeadingArgument().empty(), "a switch in front left a leading argument");
}

// A switch written after the text counts only when its name is new.
void CheckAppended(const std::u16string& text, const CCmdLineParser& original,
                   const std::u16string& name) {
  CCmdLineParser parser = ParseText(text + u" -" + name + u":back");
  Switches expected = original.GetSwitches();
  expected.emplace(name, u"back");
  Require(parser.GetSwitches() == expected, "a later switch replaced an earlier one");
  Require(parser.GetLeadingArgument() == original.GetLeadingArgument(),
          "a later switch changed the leading argument");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = Decode(data, size);
  const CCmdLineParser parser = ParseText(text);
  const Switches& switches = parser.GetSwitches();
  Require(parser.GetText() == text, "the text was changed");

  for (const auto& [name, value] : switches) {
    Require(name.find_first_of(u":=") == std::u16string::npos, "a name holds a separator");
    Require(SwitchInText(text, name, value), "a switch that is not in the text");
  }
  const std::u16string& leading = parser.GetLeadingArgument();
  if (!leading.empty()) {
    Require(Contains(text, leading), "a leading argument that is not in the text");
    Require(leading.front() != u'-' && leading.front() != u'/', "a switch as leading argument");
  }
  CheckLookups(parser, ProbedNames(text, switches));

  // Parsing the same text again adds nothing and changes nothing.
  CCmdLineParser twice = ParseText(text);
  twice.Parse(text);
  Require(twice.GetSwitches() == switches, "a second parse changed the switches");
  Require(twice.GetLeadingArgument() == leading, "a second parse changed the leading argument");

  // The C-string constructor sees the text up to its first NUL, as a caller's buffer would.
  const std::u16string head = text.substr(0, text.find(u'\0'));
  const CCmdLineParser constructed(head.c_str());
  const CCmdLineParser parsedHead = ParseText(head);
  Require(constructed.GetText() == head, "the constructor changed the text");
  Require(constructed.GetSwitches() == parsedHead.GetSwitches() &&
              constructed.GetLeadingArgument() == parsedHead.GetLeadingArgument(),
          "the constructor parses differently from Parse");

  std::vector<std::u16string> names = {u"action"};
  for (const auto& [name, value] : switches) {
    if (names.size() >= MAX_PROBED_NAMES) break;
    if (Writable(name) && name != u"action") names.push_back(name);
  }
  // Outside quotes at the end only when the text has an even number of quotes.
  std::size_t quotes = 0;
  for (char16_t c : text) quotes += c == u'"';
  for (const auto& name : names) {
    CheckPrepended(text, switches, name);
    if (quotes % 2 == 0) CheckAppended(text, parser, name);
  }
  return 0;
}
