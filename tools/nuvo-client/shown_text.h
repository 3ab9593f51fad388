// What the client prints of a text it did not write itself (a failure reason built from a
// server's status phrase, a path, an IPC error): control characters as visible escapes, so that
// a hostile phrase cannot clear the screen, fake a "done" line or set the window title.
#pragma once

#include <string>
#include <string_view>

#include "platform/printable_text.h"

inline std::string Shown(std::string_view text) { return utf::PrintableText(text); }
