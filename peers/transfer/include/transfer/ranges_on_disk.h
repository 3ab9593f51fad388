// What of a record's claims the working file holds as it is on disk. A record names bytes after
// they were written, but a working file cut back or replaced since, or a record that outlived
// its file, claims bytes the file lacks: a resume that trusted it would finish a file with
// zeros where those bytes belong. What the file lacks is fetched again; the rest is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/byte_range.h"

namespace transfer {

// The part of claimed that lies inside the file's size and its data (files::DataRanges),
// normalized; false when the file cannot be examined.
bool RangesOnDisk(int fd, const std::vector<ByteRange>& claimed, std::vector<ByteRange>& onDisk);

// The file's size when it holds data all through, as one connection writing from byte 0
// leaves it; -1 when it has a hole (bytes were written at offsets: it is no prefix) or cannot
// be examined.
std::int64_t UnbrokenPrefix(int fd);

}  // namespace transfer
