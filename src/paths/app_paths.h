// Where the worker finds things: the host executable's folder with the client's version folder
// and plug-ins, and the user's data folder with the settings and forwarding files. These only
// build paths; none creates a folder or a file. The cached roots are filled on first use without
// a lock, so the first calls must come from one thread (the worker's main thread).
#pragma once

#include <string>
#include <string_view>

// Executable folder + relative ("" gives the folder with a trailing separator).
std::u16string GetExeDirPath(std::u16string_view relative);
// The client's current version folder + relative.
std::u16string FindVersionDirPath(std::u16string_view relative);
// The search itself, for a given executable folder and version folder name.
std::u16string FindVersionDirPathIn(const std::u16string& exeFolder,
                                    const std::u16string& versionDir,
                                    std::u16string_view relative);
// The host executable's version and a trailing separator; just the separator without version.
std::u16string GetExeVersionDir();
// The user's "NuvoGame5" data folder + relative.
std::u16string GetUserDataPath(std::u16string_view relative);
std::u16string GetSettingsIniPath();
// Without the counter suffix that the single-instance hand-over adds.
std::u16string GetCmdLineIniPath();
