// Unpacking a ZIP archive into a folder, keeping the folders stored in the archive. Existing files
// are replaced without asking; no password is used. Progress and error lines go to a sink, by
// default the process's standard output; nothing depends on them. No shared state: two calls may
// run at once on different archives and folders.
//
// Entries that could land outside the folder are not written (absolute names, drive prefixes,
// ".." components), nor are symbolic-link entries; nothing is created, replaced or deleted through
// a symbolic link that sits in the folder (folders are walked from the destination without
// following links), and a destination that is itself a link receives nothing. What one call may
// write is bounded (ZipLimits). A file is written under a temporary name beside its target and
// takes its name only once its data and check value have been verified, so a failed entry never
// leaves a file that looks complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <unzip.h>

#include "platform/confined_folder.h"
#include "platform/types.h"

// Receives each printed line, line feed included.
using ZipMessageSink = std::function<void(const std::string& line)>;

void PrintToStandardOutput(const std::string& line);

// Results of ExtractCurrentEntry besides minizip's own codes.
constexpr int EXTRACT_OK = 0;
constexpr int EXTRACT_WRITE_FAILED = -1;
constexpr int EXTRACT_NO_MEMORY = -104;
// The entry would pass what the extraction may still write; the walk stops there.
constexpr int EXTRACT_LIMIT_PASSED = -105;

// What one call may write in all: at most maxTotalBytes, and at most maxRatio times the archive's
// own size, but never less than ratioFloorBytes so that small archives of text still unpack.
struct ZipLimits {
  std::uint64_t maxTotalBytes = 0;
  std::uint64_t maxRatio = 0;
  std::uint64_t ratioFloorBytes = 0;
};

// The build's bounds: NUVO_ZIP_MAX_TOTAL_BYTES, NUVO_ZIP_MAX_RATIO, NUVO_ZIP_RATIO_FLOOR_BYTES.
ZipLimits DefaultZipLimits();

// The bytes that limits allow for an archive of archiveSize bytes.
std::uint64_t ZipAllowance(const ZipLimits& limits, std::uint64_t archiveSize);

// One extraction under way.
struct ZipExtraction {
  std::u16string destination;       // ends with a separator
  platform::CConfinedFolder root;   // the destination; not open when it is a link
  std::uint64_t allowance = 0;      // bytes all entries together may write
  std::uint64_t written = 0;
  ZipMessageSink sink;
};

// False only if the archive cannot be opened, and then nothing has been created; true however many
// entries failed. The destination folder is created; a missing trailing separator is supplied.
BOOL UnzipToFolder(const std::u16string& archivePath, const std::u16string& destinationFolder,
                   const ZipMessageSink& sink = PrintToStandardOutput,
                   const ZipLimits& limits = DefaultZipLimits());

// Walks every entry of an open archive from the current (first) one, stopping at the first entry
// that fails with a nonzero result.
void ExtractAll(unzFile archive, ZipExtraction& run);

// Extracts the entry the archive is positioned on. 0 also when the entry was skipped (its target
// cannot be created, or it is refused as unsafe); otherwise a minizip error code, or the codes
// above.
int ExtractCurrentEntry(unzFile archive, ZipExtraction& run);

// Stamps the file as created and last written at an entry's MS-DOS date (high 16 bits) and time
// (low 16 bits), read as local time; the last-access time stays. Nothing changes when the file
// cannot be opened.
void SetFileTimeFromDos(const std::u16string& path, std::uint32_t dosDateTime);
