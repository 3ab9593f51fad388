// Unpacking a finished download (a ZIP archive) and installing its top-level folder into the
// item's install folder. Install thread only, one item at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "relay_service/relay_item.h"

// Longest unpack folder path, trailing separator included.
constexpr std::size_t MAX_UNPACK_DIR = 259;

// Marks the item Installing and notifies 10, then unpacks the download into a fresh temporary
// folder of the install folder and installs the archive's first top-level folder. False when the
// download is missing, the temporary folder's path is too long or the archive cannot be opened:
// nothing is left on disk then.
bool UnpackAndInstall(CRelayItemNormal& item, const std::function<void(std::int32_t code)>& notify);

// installDir + "t_{GUID}" + separator, with a new GUID each call; false when longer than
// MAX_UNPACK_DIR. Nothing is created.
bool MakeUnpackDir(const std::u16string& installDir, std::u16string& unpackDir);

// Copies the first folder found in unpackDir over the folder of the same name in installDir, then
// deletes unpackDir. Links are never followed: not in unpackDir, and a link standing at the
// target's place is replaced. Always true.
bool InstallUnpackedTree(const std::u16string& unpackDir, const std::u16string& installDir);

// A new random GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::u16string NewGuidText();
