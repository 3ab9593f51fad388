// Splits a command line into switches (prefix "--", "-" or "/", a name, ":" or "=", a value)
// and a leading argument, and answers lookups by exact name.
#pragma once

#include <map>
#include <string>

class CCmdLineParser {
 public:
  CCmdLineParser() = default;
  explicit CCmdLineParser(const char16_t* text);

  // Parses a copy of text; switches already present keep their first value.
  void Parse(const std::u16string& text);
  void SetText(const std::u16string& value) { text = value; }

  // The value of exactly that name; empty when absent.
  std::u16string GetValue(const std::u16string& name) const;
  const std::u16string& GetText() const { return text; }
  const std::u16string& GetLeadingArgument() const { return leadingArgument; }
  const std::map<std::u16string, std::u16string>& GetSwitches() const { return switches; }

 private:
  void Classify(const std::u16string& token, bool first);

  std::u16string text;
  std::u16string leadingArgument;
  std::map<std::u16string, std::u16string> switches;
};
