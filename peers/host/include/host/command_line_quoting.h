// Arguments joined into one command line the way Windows programs expect to split it again
// (CommandLineToArgvW rules): arguments with blanks or quotes are quoted, quotes escaped with a
// backslash, and backslashes doubled where they precede a quote.
#pragma once

#include <string>
#include <vector>

std::u16string QuoteArgument(const std::u16string& argument);
std::u16string JoinQuotedArguments(const std::vector<std::u16string>& arguments);
