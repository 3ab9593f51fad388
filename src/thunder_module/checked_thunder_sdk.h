// The Thunder SDK as the last passing module check read it. The check keeps the sealed copy of
// xldl.dll that it verified; the engine loads that copy, never the file on disk again, so a file
// swapped in after the check never runs.
#pragma once

#include <memory>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/verified_image.h"

// Keeps image as the checked SDK (null forgets the one kept). Any thread.
void KeepCheckedThunderSdk(std::unique_ptr<platform::CVerifiedImage> image);

// Whether a copy read from the place path names is kept (a passing check, no failed one and no
// load since). Any thread.
bool HoldsCheckedThunderSdk(const std::u16string& path);

// Loads the kept copy when path names the place it was read from, and then lets the copy go;
// nullptr when no check has passed since the last failed one or the last load, or when path
// names another place. Any thread.
platform::HMODULE LoadCheckedThunderSdk(const std::u16string& path);
