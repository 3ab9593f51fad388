// The "item" message both test processes build and check: every item type, varying per index.
#pragma once

#include <string>
#include <vector>

#include "ipc/ipc_channel.h"

namespace ipc_test {

inline std::string ItemText(int i) { return "text-" + std::to_string(i); }

inline std::u16string ItemWide(int i) {
  std::u16string s = u"wide-\u00fc\u20ac-";
  for (char c : std::to_string(i)) s.push_back(static_cast<char16_t>(c));
  return s;
}

inline std::vector<unsigned char> ItemBytes(int i) {
  return std::vector<unsigned char>(static_cast<std::size_t>(i % 5),
                                    static_cast<unsigned char>(i & 0xFF));
}

inline CIPCData MakeItemMessage(int i) {
  CIPCData data;
  IPC::CWriter writer(data);
  writer.Write("item");
  writer.Write(i);
  writer.Write(ItemText(i).c_str());
  writer.Write(ItemWide(i).c_str());
  auto bytes = ItemBytes(i);
  writer.Write(bytes.data(), static_cast<int>(bytes.size()));
  return data;
}

}  // namespace ipc_test
