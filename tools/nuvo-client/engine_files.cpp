/*
 * Looks for two engine libraries below the client folder and returns a readable line for each
 * absent one. The first has a fixed path; the second may sit in any version-named subfolder.
 */
#include "engine_files.h"

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace {

// Digits and dots only: "5.1.0.1000" passes, "plugin" and "5.1-beta" do not.
bool IsVersionName(const std::u16string& name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    if ((c < u'0' || c > u'9') && c != u'.') return false;
  }
  return true;
}

std::u16string RelayLibrary(const std::u16string& versionFolder) {
  return platform::JoinPath(platform::JoinPath(versionFolder, u"Nuvo"), u"Relay.dll");
}

}  // namespace

std::vector<std::string> MissingEngineFiles(const std::u16string& clientDir) {
  std::vector<std::string> missing;
  const std::u16string xldl = platform::JoinPath(
      platform::JoinPath(platform::JoinPath(clientDir, u"plugin"), u"xunlei"), u"xldl.dll");
  if (!platform::IsRegularFile(xldl)) missing.push_back("plugin/xunlei/xldl.dll (Thunder)");
  // The worker takes the Relay library from the client's version folder.
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(clientDir, entries);
  std::u16string version;
  for (const auto& entry : entries) {
    if (!entry.isDirectory || !IsVersionName(entry.name)) continue;
    // One version folder with the library is enough, whatever the others lack.
    if (platform::IsRegularFile(RelayLibrary(platform::JoinPath(clientDir, entry.name)))) {
      return missing;
    }
    // The first version folder found serves as the example in the message; with none, "<version>"
    // stands in.
    if (version.empty()) version = entry.name;
  }
  missing.push_back((version.empty() ? std::string("<version>") : platform::WideToUtf8(version)) +
                    "/Nuvo/Relay.dll (peer-to-peer)");
  return missing;
}
