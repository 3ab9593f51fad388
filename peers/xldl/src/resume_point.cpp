#include "resume_point.h"

#include "transfer/range_journal.h"
#include "transfer/ranges_on_disk.h"

namespace xldl {

std::optional<SegmentStart> SegmentResumeOf(const std::string& link, int fd,
                                            const std::string& sidePath) {
  transfer::RangeJournal journal;
  if (transfer::ReadRangeJournal(sidePath, journal)) {
    if (journal.link != link || journal.remote.size <= 0 || !journal.remote.HasValidator()) {
      return std::nullopt;
    }
    // A file cut back, or a record that claims more than was written, keeps what is there.
    SegmentStart start{journal.remote, {}};
    if (!transfer::RangesOnDisk(fd, journal.done, start.done)) return std::nullopt;
    return start;
  }
  std::int64_t prefix = 0;
  const std::optional<RemoteIdentity> identity = PrefixResumeOf(link, fd, sidePath, prefix);
  if (!identity) return std::nullopt;
  return SegmentStart{{identity->size, identity->etag, identity->lastModified}, {{0, prefix}}};
}

std::optional<RemoteIdentity> PrefixResumeOf(const std::string& link, int fd,
                                             const std::string& sidePath, std::int64_t& prefix) {
  prefix = 0;
  RemoteIdentity identity;
  if (!ReadSideFile(sidePath, identity) || identity.link != link || identity.size <= 0 ||
      !identity.HasValidator()) {
    return std::nullopt;
  }
  // A file with a hole was written at offsets: its size says nothing of which bytes are there.
  const std::int64_t size = transfer::UnbrokenPrefix(fd);
  if (size < 0 || size > identity.size) return std::nullopt;
  prefix = size;
  return identity;
}

}  // namespace xldl
