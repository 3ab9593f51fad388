// The link form the Relay library is given when a task starts.
#pragma once

#include <string>

// Rewrites link in place: a "rela…" link gets "|k=1|" appended, an "http…" link (plain or
// secure) gets "relay://k=1|" put in front; anything else, and links under four characters, stay
// as they are. Only the first four characters are looked at, ignoring case.
void MakeRelayLink(std::u16string& link);
