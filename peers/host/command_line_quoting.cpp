/*
 * Builds the line in one pass per argument, holding back backslashes until the next character
 * shows whether they need doubling.
 */
#include "host/command_line_quoting.h"

std::u16string QuoteArgument(const std::u16string& argument) {
  // An empty argument must become "" or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
    return argument;
  }
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // One backslash before a quote gives 1 * 2 + 1 = 3 backslashes, then the quote.
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows, so trailing backslashes are doubled to keep it from being escaped.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::u16string JoinQuotedArguments(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) line.push_back(u' ');
    line += QuoteArgument(arguments[i]);
  }
  return line;
}
