/*
 * Keeps a RemoteIdentity on disk as a small text record: a magic line, key=value lines and a
 * closing "end". Writing refuses values that do not fit a record, and reading hands the identity
 * over only after the whole record has parsed.
 */
#include "side_file.h"

#include "transfer/file_calls.h"
#include "transfer/small_file.h"

namespace xldl {

namespace {

constexpr std::size_t MAX_SIDE_FILE = 16 * 1024;
constexpr char MAGIC[] = "xldl-side-file 1";

}  // namespace

bool ReadSideFile(const std::string& path, RemoteIdentity& identity) {
  std::string text;
  if (!transfer::ReadSmallFile(path, MAX_SIDE_FILE, text)) return false;
  RemoteIdentity read;
  bool sawSize = false;
  const bool parsed =
      transfer::ParseRecord(text, MAGIC, [&](std::string_view key, std::string_view value) {
        if (key == "link") {
          read.link = std::string(value);
        } else if (key == "size") {
          sawSize = true;
          return transfer::ParseRecordNumber(value, read.size);
        } else if (key == "etag") {
          read.etag = std::string(value);
        } else if (key == "last-modified") {
          read.lastModified = std::string(value);
        }
        // A key not listed above is skipped, not an error.
        return true;
      });
  // The size line is required, since a missing one would leave the default 0 looking like a real
  // size. On failure the caller's identity stays untouched.
  if (!parsed || !sawSize) return false;
  identity = read;
  return true;
}

bool WriteSideFile(const std::string& path, const RemoteIdentity& identity) {
  // Checked before any write, so a refused identity leaves an existing side file as it was.
  if (!transfer::FitsRecord(identity.link) || !transfer::FitsRecord(identity.etag) ||
      !transfer::FitsRecord(identity.lastModified)) {
    return false;
  }
  std::string text = std::string(MAGIC) + "\n";
  text += "link=" + identity.link + "\n";
  text += "size=" + std::to_string(identity.size) + "\n";
  text += "etag=" + identity.etag + "\n";
  text += "last-modified=" + identity.lastModified + "\n";
  text += "end\n";
  return transfer::ReplaceSmallFile(path, text, true);
}

void RemoveSideFile(const std::string& path) { transfer::files::Remove(path); }

}  // namespace xldl
