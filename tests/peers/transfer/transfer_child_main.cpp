// Downloads in a process of its own for the kill test, recording its ranges as it goes.
//   transfer_test_child URL WORKING_FILE JOURNAL_FILE CONNECTIONS
#include <atomic>
#include <cstdlib>
#include <string>

#include "transfer/file_calls.h"
#include "transfer/range_journal.h"
#include "transfer/segmented_download.h"

namespace {

// Nothing sets stop, so a run ends by its own outcome or with the process. Each OnRecord call
// hands the journal writer the remote file and the ranges finished so far.
class CJournalObserver final : public transfer::ISegmentObserver {
 public:
  explicit CJournalObserver(std::string path) : path(std::move(path)) {}
  const std::atomic<bool>& StopFlag() const override { return stop; }
  void OnStarted(std::int64_t, std::int64_t) override {}
  void OnProgress(std::int64_t) override {}
  void OnRecord(const transfer::RemoteFile& remote,
                const std::vector<transfer::ByteRange>& done) override {
    transfer::WriteRangeJournal(path, {"link", remote, done}, false);
  }
  void Pay(std::size_t, const std::atomic<bool>&) override {}
  double LimitBytesPerSecond() const override { return 0.0; }

 private:
  const std::string path;
  std::atomic<bool> stop{false};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int fd = transfer::files::OpenForWrites(argv[2]);
  if (fd < 0) return 2;
  transfer::SegmentedRequest request;
  request.address = argv[1];
  request.fd = fd;
  request.connections = std::atoi(argv[4]);
  request.http.minSegmentedSize = 1 << 20;
  request.minPiece = 256 * 1024;
  // The short interval lets a kill at an arbitrary moment find a journal that is close to what the
  // working file holds.
  request.timing.recordInterval = std::chrono::milliseconds(10);
  CJournalObserver observer(argv[3]);
  // The request carries the bare descriptor, so it is closed only after the run has returned.
  const transfer::SegmentedResult result = transfer::RunSegmentedDownload(request, observer);
  transfer::files::Close(fd);
  // Exit code 0 means a complete file and 1 another outcome; 2 above means a wrong argument count
  // or a working file that did not open.
  return result.outcome == transfer::SegmentedOutcome::COMPLETE ? 0 : 1;
}
