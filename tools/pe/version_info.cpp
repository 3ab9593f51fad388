// VS_VERSIONINFO: a tree of nodes {wLength, wValueLength, wType, key, value, children}, each
// 32-bit aligned.
#include <string>

#include "pe/pe_image_writer.h"

namespace {

// The six header bytes are reserved first and filled last, since wLength also covers the children.
// The caller passes valueLength because its unit varies: UTF-16 units for text, bytes for binary
// values.
Bytes Node(std::u16string_view key, const Bytes& value, std::uint16_t valueLength, std::uint16_t type,
           const std::vector<Bytes>& children) {
  Bytes out(6, 0);
  AppendUtf16(out, key, true);
  PadTo(out, 4);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // Padding comes before each child, never after the last, so wLength leaves out trailing
    // padding. A child was aligned relative to its own start, which holds here only if it begins
    // on a 4-byte boundary.
    PadTo(out, 4);
    out.insert(out.end(), child.begin(), child.end());
  }
  PutU16(out, 0, static_cast<std::uint16_t>(out.size()));
  PutU16(out, 2, valueLength);
  PutU16(out, 4, type);
  return out;
}

// Keeps leading zeros, high digit first: 0x0409 gives "0409".
std::u16string Hex4(std::uint16_t v) {
  static const char16_t* digits = u"0123456789abcdef";
  std::u16string out;
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
  return out;
}

}  // namespace

Bytes BuildVersionInfo(const VersionInfoSpec& spec) {
  Bytes fixed;
  AppendU32(fixed, 0xFEEF04BD);
  AppendU32(fixed, 0x00010000);
  AppendU32(fixed, (static_cast<std::uint32_t>(spec.fileVersion[0]) << 16) | spec.fileVersion[1]);
  AppendU32(fixed, (static_cast<std::uint32_t>(spec.fileVersion[2]) << 16) | spec.fileVersion[3]);
  AppendU32(fixed, (static_cast<std::uint32_t>(spec.productVersion[0]) << 16) | spec.productVersion[1]);
  AppendU32(fixed, (static_cast<std::uint32_t>(spec.productVersion[2]) << 16) | spec.productVersion[3]);
  AppendU32(fixed, 0x3F);
  AppendU32(fixed, 0);
  AppendU32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
  AppendU32(fixed, 2);           // VFT_DLL
  AppendU32(fixed, 0);
  AppendU32(fixed, 0);
  AppendU32(fixed, 0);

  std::vector<Bytes> strings;
  for (const auto& [key, value] : spec.strings) {
    Bytes text;
    AppendUtf16(text, value, true);
    // The length counts the terminator: "1.0" gives 4, though its text takes 8 bytes.
    strings.push_back(Node(key, text, static_cast<std::uint16_t>(value.size() + 1), 1, {}));
  }
  // Language 0x0409 with code page 0x04B0 gives the key "040904b0"; the Translation value below
  // must carry the same pair in binary.
  const Bytes table = Node(Hex4(spec.language) + Hex4(spec.codePage), {}, 0, 1, strings);
  const Bytes stringFileInfo = Node(u"StringFileInfo", {}, 0, 1, {table});
  Bytes translation;
  AppendU16(translation, spec.language);
  AppendU16(translation, spec.codePage);
  const Bytes var = Node(u"Translation", translation, 4, 0, {});
  const Bytes varFileInfo = Node(u"VarFileInfo", {}, 0, 1, {var});
  // The fixed block is 13 dwords, so its value length is 52 bytes.
  return Node(u"VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), 0,
              {stringFileInfo, varFileInfo});
}
