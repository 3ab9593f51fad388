#include "relay_service/relay_install.h"

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "relay_service/relay_service.h"
#include "util/file_tree.h"
#include "util/unzip_to_folder.h"

namespace {

constexpr std::size_t MAX_TREE_ROOT = 260;

std::u16string WithTrailingSeparator(std::u16string path) {
  if (path.empty() || path.back() != platform::PATH_SEPARATOR) path += platform::PATH_SEPARATOR;
  if (path.size() > MAX_TREE_ROOT) path.resize(MAX_TREE_ROOT);
  return path;
}

}  // namespace

std::u16string NewGuidText() {
  std::random_device source;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t value = source();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[39];
  std::snprintf(text, sizeof(text),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                bytes[15]);
  return std::u16string(text, text + 38);
}

bool MakeUnpackDir(const std::u16string& installDir, std::u16string& unpackDir) {
  std::u16string path = platform::JoinPath(installDir, u"t_" + NewGuidText());
  path += platform::PATH_SEPARATOR;
  if (path.size() > MAX_UNPACK_DIR) return false;
  unpackDir = std::move(path);
  return true;
}

bool InstallUnpackedTree(const std::u16string& unpackDir, const std::u16string& installDir) {
  const std::u16string from = WithTrailingSeparator(unpackDir);
  const std::u16string to = WithTrailingSeparator(installDir);
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(from, entries);
  for (const platform::DirectoryEntry& entry : entries) {
    if (entry.name == u"." || entry.name == u".." || !entry.isDirectory ||
        entry.isSymbolicLink) {
      continue;
    }
    const std::u16string target = to + entry.name;
    // A link at the target's place could point anywhere; it is replaced, never written through.
    if (platform::IsSymbolicLink(target)) platform::DeleteFile(target);
    CopyTree(from + entry.name, target);
    break;
  }
  DeleteTree(from);
  return true;
}

bool UnpackAndInstall(CRelayItemNormal& item,
                      const std::function<void(std::int32_t code)>& notify) {
  item.state = RIS_INSTALLING;
  notify(RELAY_NOTIFY_INSTALLING);
  const std::u16string savePath = item.GetSavePath();
  if (!platform::PathFileExists(savePath)) return false;
  const std::u16string installDir = item.GetInstallDir();
  std::u16string unpackDir;
  if (!MakeUnpackDir(installDir, unpackDir)) return false;
  if (!UnzipToFolder(savePath, unpackDir)) return false;
  return InstallUnpackedTree(unpackDir, installDir);
}
