/*
 * Opens the file once, compares its length with the torrent's, then hashes it piece by piece into
 * one reused buffer. Reads carry no offset, so pieces must be read whole and in order. Failing to
 * open or read gives an error; a wrong hash only raises the bad count.
 */
#include "swarm_pieces.h"

#include <cerrno>
#include <vector>

#include <libtorrent/hasher.hpp>

#include "path_text.h"
#include "transfer/file_calls.h"
#include "transfer_failure.h"

namespace {

// A descriptor of the transfer core's checked open, closed with the object.
class CReadOnly {
 public:
  explicit CReadOnly(const std::string& path) : fd(transfer::files::OpenForReading(path)) {}
  ~CReadOnly() {
    if (fd >= 0) transfer::files::Close(fd);
  }
  CReadOnly(const CReadOnly&) = delete;
  CReadOnly& operator=(const CReadOnly&) = delete;
  int Fd() const { return fd; }

 private:
  const int fd;
};

// Fills buffer whole; false at an error or the file's end.
bool ReadWhole(int fd, std::vector<char>& buffer) {
  for (std::size_t done = 0; done < buffer.size();) {
    // A read may return less than asked: of 16384 bytes, 10000 now leaves 6384 for the next turn.
    const std::int64_t n = transfer::files::Read(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PieceCheck CheckPieces(const lt::torrent_info& info, const std::filesystem::path& file) {
  PieceCheck check;
  const std::string path = PathText(file);
  const CReadOnly reading(path);
  if (reading.Fd() < 0) {
    check.error = DescribeFileError(errno, path);
    return check;
  }
  // A wrong length makes every piece bad unhashed; readable is true, so the caller rechecks
  // instead of failing.
  if (transfer::files::Size(reading.Fd()) != info.total_size()) {
    check.readable = true;
    check.badPieces = info.num_pieces();
    return check;
  }
  std::vector<char> buffer;
  for (lt::piece_index_t piece{0}; piece < info.end_piece(); ++piece) {
    // The last piece may be shorter: 40 KiB in 16 KiB pieces reads 16, 16, then 8.
    buffer.resize(static_cast<std::size_t>(info.piece_size(piece)));
    if (!ReadWhole(reading.Fd(), buffer)) {
      // An early end of file can leave errno at zero, hence EIO.
      check.error = DescribeFileError(errno != 0 ? errno : EIO, path);
      return check;
    }
    const lt::sha1_hash digest =
        lt::hasher(buffer.data(), static_cast<int>(buffer.size())).final();
    if (digest != info.hash_for_piece(piece)) ++check.badPieces;
  }
  check.readable = true;
  return check;
}
