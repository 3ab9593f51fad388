// Text from outside (a server's status phrase, a report, a path) made safe to show on a terminal:
// a control character there would be acted on, not shown (ESC clears the screen or sets the
// window title, CR overwrites the line, BEL rings). Header-only, beside the codec, so that the
// peers which stay free of the platform library clean their texts exactly as the client does.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/utf_codec.h"

namespace utf {

// C0, DEL and C1, and the bidirectional embeddings, overrides and isolates, which reorder what
// follows them on the screen (a name that reads "exe.txt" but is "txt.exe").
constexpr bool IsUnsafeToShow(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// UTF-8 text with each such character written as a visible escape ("\x1B", "\x85", "\u202E")
// and each ill-formed sequence as U+FFFD; everything else (printable ASCII, backslashes, any
// other character) is kept as it is, so that ordinary text, non-ASCII included, is unchanged.
inline std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = static_cast<unsigned char>(text[pos]);
    if (unit >= 0x20 && unit < 0x7F) {
      shown += static_cast<char>(unit);
      ++pos;
      continue;
    }
    const char32_t cp = DecodeUtf8(text, pos);
    if (IsUnsafeToShow(cp)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, cp <= 0xFF ? "\\x%02X" : "\\u%04X",
                    static_cast<unsigned>(cp));
      shown += escape;
    } else {
      EncodeUtf8(cp, [&](char byte) { shown += byte; });
    }
  }
  return shown;
}

}  // namespace utf
