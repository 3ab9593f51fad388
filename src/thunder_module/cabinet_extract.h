// Unpacking the module archive into the Thunder module folder: the cabinet iterator's callback
// and the run around it. Nothing is created, replaced or deleted outside that folder or through a
// symbolic link in it, and one run writes at most a bounded number of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/confined_folder.h"
#include "platform/types.h"

// The target for a name in the cabinet ('\' or '/' between folders), or empty when the name is
// absolute, has a drive prefix, is empty, or has an empty, "." or ".." component.
std::u16string CabinetEntryTarget(const std::u16string& folder, std::u16string_view nameInCabinet);

// What the callback works on. byteLimit bounds the sum of the sizes of the files it lets the
// iterator write; a file that would pass it ends the run before anything of it is written.
struct CabinetTarget {
  std::u16string folder;
  platform::CConfinedFolder root;  // folder itself, opened without following a link
  std::uint64_t byteLimit = 0;
  std::uint64_t bytesAccepted = 0;
};

// The build's bound for one module-archive extraction (NUVO_MODULE_ARCHIVE_MAX_BYTES).
std::uint64_t ModuleArchiveByteLimit();

// Creates folder and the folders above it when missing, then opens it. False, with nothing
// created, when folder itself is a symbolic link; false when it cannot be made or opened.
bool OpenCabinetTarget(const std::u16string& folder, std::uint64_t byteLimit,
                       CabinetTarget& target);

// The whole run: true when every file was extracted or skipped. A target folder that is a link
// skips the archive whole (false); the limit ends it (false, last error ERROR_FILE_TOO_LARGE).
// Both are logged.
bool ExtractCabinetInto(const std::u16string& cabinetPath, const std::u16string& folder,
                        std::uint64_t byteLimit);

// context is a CabinetTarget*. Each file's folders below the target are created as needed; a
// file whose way runs through a link is skipped.
UINT CALLBACK CabinetFileCallback(void* context, UINT notification, UINT_PTR param1, UINT_PTR param2);

constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
