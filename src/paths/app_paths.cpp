/*
 * Builds paths from two roots, the executable's folder and the user's data folder, each worked out
 * once and then kept for the life of the process. Files that belong to a client version are
 * searched for in up to three places, while the other functions join text without looking at the
 * disk. The two ini paths are fixed names below the user's data folder.
 */
#include "paths/app_paths.h"

#include <vector>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "util/file_version.h"

namespace {

// The executable folder without trailing separator.
const std::u16string& ExeFolder() {
  static const std::u16string folder = platform::ParentPath(platform::GetExecutablePath());
  return folder;
}

bool IsVersionName(const std::u16string& name) {
  for (char16_t c : name) {
    if (c != u'.' && (c < u'0' || c > u'9')) return false;
  }
  return true;
}

// The first folder, in listing order, whose name is made of digits and full stops.
std::u16string FirstVersionLikeFolder(const std::u16string& exeFolder) {
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(exeFolder, entries);
  for (const auto& entry : entries) {
    // Links are passed over, so a linked folder is not taken for a version folder.
    if (entry.isDirectory && !entry.isSymbolicLink && IsVersionName(entry.name)) {
      return entry.name;
    }
  }
  return {};
}

}  // namespace

std::u16string GetExeDirPath(std::u16string_view relative) {
  static const std::u16string dir = platform::JoinPath(ExeFolder(), u"");
  return platform::JoinPath(dir, relative);
}

std::u16string GetExeVersionDir() {
  static const std::u16string dir =
      GetFileVersionString(platform::GetExecutablePath()) + platform::PATH_SEPARATOR;
  return dir;
}

std::u16string FindVersionDirPathIn(const std::u16string& exeFolder,
                                    const std::u16string& versionDir,
                                    std::u16string_view relative) {
  std::u16string candidate =
      platform::JoinPath(platform::JoinPath(exeFolder, versionDir), relative);
  if (platform::PathFileExists(candidate)) return candidate;
  // Only the first listed version-like folder is tried.
  std::u16string listed = FirstVersionLikeFolder(exeFolder);
  if (!listed.empty()) {
    candidate = platform::JoinPath(platform::JoinPath(exeFolder, listed), relative);
  }
  if (listed.empty() || !platform::PathFileExists(candidate)) {
    candidate = platform::JoinPath(exeFolder, relative);
  }
  return candidate;
}

std::u16string FindVersionDirPath(std::u16string_view relative) {
  return FindVersionDirPathIn(ExeFolder(), GetExeVersionDir(), relative);
}

std::u16string GetUserDataPath(std::u16string_view relative) {
  static const std::u16string dir = [] {
    std::u16string appData = platform::GetAppDataFolder();
    std::u16string name = std::u16string(u"NuvoGame5") + platform::PATH_SEPARATOR;
    // Without an application data folder the root becomes the relative "NuvoGame5" folder, which
    // resolves against the current directory.
    return appData.empty() ? name : platform::JoinPath(appData, name);
  }();
  // Plain concatenation works because the root already ends with a separator.
  return dir + std::u16string(relative);
}

std::u16string GetSettingsIniPath() {
  return GetUserDataPath(platform::JoinComponents({u"data", u"NuvoGame.ini"}));
}

std::u16string GetCmdLineIniPath() {
  return GetUserDataPath(platform::JoinComponents({u"temp", u"NuvoGame5CmdLine.ini"}));
}
