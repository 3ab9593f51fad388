// The record beside a working file of a segmented download: which remote file its bytes came
// from and which ranges of it are on disk. Written to a temporary file and renamed over the old
// one, so that a reader (after a kill too) sees an old record or a new one, never a mix; an old
// record claims fewer bytes, never bytes that are not in the file.
#pragma once

#include <string>
#include <vector>

#include "transfer/byte_range.h"
#include "transfer/segmented_download.h"

namespace transfer {

struct RangeJournal {
  std::string link;  // the link the download was started with
  RemoteFile remote;
  std::vector<ByteRange> done;
};

// False when the file is missing or malformed (a record of another format included).
bool ReadRangeJournal(const std::string& path, RangeJournal& journal);
// durable: also fsync the record before it replaces the old one.
bool WriteRangeJournal(const std::string& path, const RangeJournal& journal, bool durable);

}  // namespace transfer
