// The side file beside a working file ("<save path>.td.cfg"): which remote file the working
// file's bytes came from, so that a later start can tell whether they may be continued.
#pragma once

#include <cstdint>
#include <string>

namespace xldl {

struct RemoteIdentity {
  std::string link;          // the link the task was created with
  std::int64_t size = 0;     // bytes of the whole remote file
  std::string etag;          // strong ETag, or empty
  std::string lastModified;  // Last-Modified, or empty

  bool HasValidator() const { return !etag.empty() || !lastModified.empty(); }
};

// False when the file is missing or malformed.
bool ReadSideFile(const std::string& path, RemoteIdentity& identity);
// Written to a temporary file and renamed over the old one, so a reader sees the old or the new
// identity, never a mix.
bool WriteSideFile(const std::string& path, const RemoteIdentity& identity);
void RemoveSideFile(const std::string& path);

}  // namespace xldl
