// Writes a flat JSON object in the compact form the client parses: members in byte order of
// their names, no spaces, a final line feed; reals as "%#.16g" with trailing zeros cut to one;
// strings with the short escapes, \u00XX below 32, and every byte above 127 left as it is (the
// text is in the ANSI code page, not UTF-8).
#pragma once

#include <string>
#include <string_view>

// The forms one value at a time; the report is built straight from the status record.
void AppendReportString(std::string& out, std::string_view text);
void AppendReportReal(std::string& out, double value);
// "%#.16g" as the C locale writes it, whatever the process's numeric locale is.
std::string FormatReportReal(double value);
