// Unpacking a ZIP archive into a folder, keeping the folders stored in the archive. Existing files
// are replaced without asking; no password is used. Progress and error lines go to a sink, by
// default the process's standard output; nothing depends on them. No shared state: two calls may
// run at once on different archives and folders.
//
// Entries that could land outside the folder are not written (absolute names, drive prefixes,
// ".." components), nor are symbolic-link entries; no entry is written through a symbolic link
// that already sits in the folder. A file is written under a temporary name beside its target and
// takes its name only once its data and check value have been verified, so a failed entry never
// leaves a file that looks complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <unzip.h>

#include "platform/types.h"

// Receives each printed line, line feed included.
using ZipMessageSink = std::function<void(const std::string& line)>;

void PrintToStandardOutput(const std::string& line);

// Results of ExtractCurrentEntry besides minizip's own codes.
constexpr int EXTRACT_OK = 0;
constexpr int EXTRACT_WRITE_FAILED = -1;
constexpr int EXTRACT_NO_MEMORY = -104;

// False only if the archive cannot be opened, and then nothing has been created; true however many
// entries failed. The destination folder is created; a missing trailing separator is supplied.
BOOL UnzipToFolder(const std::u16string& archivePath, const std::u16string& destinationFolder,
                   const ZipMessageSink& sink = PrintToStandardOutput);

// Walks every entry of an open archive from the current (first) one, stopping at the first entry
// that fails with a nonzero result. destination ends with a separator.
void ExtractAll(unzFile archive, const std::u16string& destination,
                const ZipMessageSink& sink = PrintToStandardOutput);

// Extracts the entry the archive is positioned on. 0 also when the entry was skipped (its target
// cannot be created, or it is refused as unsafe); otherwise a minizip error code, or the codes
// above.
int ExtractCurrentEntry(unzFile archive, const std::u16string& destination,
                        const ZipMessageSink& sink = PrintToStandardOutput);

// Stamps the file as created and last written at an entry's MS-DOS date (high 16 bits) and time
// (low 16 bits), read as local time; the last-access time stays. Nothing changes when the file
// cannot be opened.
void SetFileTimeFromDos(const std::u16string& path, std::uint32_t dosDateTime);
