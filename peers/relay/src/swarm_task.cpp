// One download in the swarm: the torrent vetted, added to the library's session with the link's
// address as web seed, its resume data saved beside the working file as it goes, and the file
// checked piece by piece before it takes the target's name.
#include <iterator>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <cerrno>
#include <system_error>

#include "path_text.h"
#include "swarm_download.h"
#include "swarm_pieces.h"
#include "swarm_session.h"
#include "swarm_sources.h"
#include "swarm_torrent.h"
#include "transfer/file_calls.h"
#include "transfer_failure.h"
#include "working_move.h"

namespace {

constexpr auto TICK = std::chrono::milliseconds(250);
// How long libtorrent may take to hand over resume data, or to let a torrent go.
constexpr auto SETTLE = std::chrono::seconds(5);
// The working file's size when the resume data was saved: a file smaller than that has lost
// bytes the resume data counts as there.
constexpr char WORKING_SIZE_KEY[] = "nuvo-working-size";
// A ".mem" of resume data is at most this: a byte per piece and a little more.
constexpr std::size_t MOST_RESUME_BYTES = 16 << 20;
// A finished file that keeps failing its piece check is given up after this many rechecks.
constexpr int MOST_RECHECKS = 3;

std::int64_t SizeOf(const std::filesystem::path& path) {
  const int fd = transfer::files::OpenForReading(PathText(path));
  if (fd < 0) return -1;
  const std::int64_t size = transfer::files::Size(fd);
  transfer::files::Close(fd);
  return size;
}

bool IsRemoved(const SwarmNews& news) { return news.removed; }
bool HasResume(const SwarmNews& news) { return news.resumeData.has_value() || news.resumeSaveFailed; }

class CSwarmDownload {
 public:
  CSwarmDownload(const SwarmRequest& request, const CResumeFiles& files,
                 std::shared_ptr<const lt::torrent_info> info,
                 std::shared_ptr<CSwarmSession> session, ISwarmObserver& observer)
      : request(request),
        files(files),
        info(std::move(info)),
        session(std::move(session)),
        observer(observer),
        mailbox(std::make_shared<CSwarmMailbox>()) {}

  SwarmResult Run();

 private:
  lt::add_torrent_params Params() const;
  std::optional<lt::add_torrent_params> SavedResume() const;
  void SaveResume(const lt::add_torrent_params& saved) const;
  // What the session's alerts said; false when the download failed.
  bool Take(const SwarmNews& news);
  void Look(const lt::torrent_status& status);
  SwarmResult Verify(bool& done);
  SwarmResult Stop();
  SwarmResult Fail(std::string reason);
  SwarmResult Complete();
  void RemoveTorrent();
  SwarmResult Result(SwarmOutcome outcome, std::string reason = {}) const;

  const SwarmRequest& request;
  const CResumeFiles& files;
  const std::shared_ptr<const lt::torrent_info> info;
  const std::shared_ptr<CSwarmSession> session;
  ISwarmObserver& observer;
  const std::shared_ptr<CSwarmMailbox> mailbox;

  lt::torrent_handle handle;
  CPayloadSources sources;
  std::int64_t payload = 0;
  std::int64_t twice = 0;
  int banned = 0;
  int rechecks = 0;
  std::string failure;
  std::string webSeedError;
};

SwarmResult CSwarmDownload::Result(SwarmOutcome outcome, std::string reason) const {
  SwarmResult result;
  result.outcome = outcome;
  result.reason = std::move(reason);
  result.figures.fromWebSeed = sources.FromWebSeed();
  result.figures.fromPeers = sources.FromPeers();
  result.figures.fetchedTwice = twice;
  result.figures.bannedPeers = banned;
  return result;
}

// The saved resume data when it is this torrent's and the working file still holds what it
// counts; otherwise nothing, and libtorrent checks the working file piece by piece.
std::optional<lt::add_torrent_params> CSwarmDownload::SavedResume() const {
  const std::optional<std::string> text = files.ReadSwarmResume(MOST_RESUME_BYTES);
  if (!text || text->empty() || text->front() != 'd') return std::nullopt;
  lt::error_code error;
  const lt::bdecode_node root = lt::bdecode(*text, error);
  if (error || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
  const std::int64_t recorded = root.dict_find_int_value(WORKING_SIZE_KEY, -1);
  // Cut back, replaced or gone: rechecked, never trusted.
  if (recorded < 0 || SizeOf(files.Working()) < recorded) return std::nullopt;
  lt::add_torrent_params saved = lt::read_resume_data(root, error);
  if (error || saved.info_hashes != info->info_hashes()) return std::nullopt;
  return saved;
}

void CSwarmDownload::SaveResume(const lt::add_torrent_params& saved) const {
  lt::entry entry = lt::write_resume_data(saved);
  entry.dict().erase("info");
  entry[WORKING_SIZE_KEY] = SizeOf(files.Working());
  std::string text;
  lt::bencode(std::back_inserter(text), entry);
  files.WriteSwarmResume(text);
}

lt::add_torrent_params CSwarmDownload::Params() const {
  lt::add_torrent_params params = SavedResume().value_or(lt::add_torrent_params{});
  params.ti = std::make_shared<lt::torrent_info>(*info);
  params.save_path = PathText(files.Working().parent_path());
  // Whatever the torrent calls it, the bytes go to the working name.
  params.renamed_files.clear();
  params.renamed_files[lt::file_index_t{0}] = PathText(files.Working().filename());
  // The same address once per connection: libtorrent opens one connection per entry.
  params.url_seeds.assign(static_cast<std::size_t>(std::max(1, request.settings.webSeedConnections)),
                          request.address);
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused |
                    lt::torrent_flags::upload_mode | lt::torrent_flags::seed_mode);
  // Another download of the same torrent is under way: not this task's to take over.
  params.flags |= lt::torrent_flags::duplicate_is_error;
  return params;
}

bool CSwarmDownload::Take(const SwarmNews& news) {
  for (const ArrivedBlock& block : news.blocks) {
    const int pieceSize = info->piece_size(lt::piece_index_t{block.piece});
    const int first = block.block * lt::default_block_size;
    sources.Arrived(block.from, std::max(0, std::min(lt::default_block_size, pieceSize - first)));
  }
  if (news.resumeData) SaveResume(*news.resumeData);
  banned = news.bannedPeers;
  if (!news.webSeedError.empty()) webSeedError = news.webSeedError;
  if (!news.error.empty()) {
    failure = news.error;
    return false;
  }
  return true;
}

void CSwarmDownload::Look(const lt::torrent_status& status) {
  std::vector<lt::peer_info> peers;
  handle.get_peer_info(peers);
  sources.Update(peers);
  payload = status.total_payload_download;
  twice = status.total_redundant_bytes + status.total_failed_bytes;
  const auto rate = static_cast<std::uint32_t>(std::max(0, status.download_payload_rate));
  observer.OnSwarmProgress(status.total_wanted_done, info->total_size(), rate);
}

// The alerts come in order: once the removal is heard, every block the torrent received has
// been told, and is counted.
void CSwarmDownload::RemoveTorrent() {
  if (!handle.is_valid()) return;
  // A connection that delivered between two looks is told apart (web seed or peer) only by a
  // look at it: one more before it goes.
  std::vector<lt::peer_info> peers;
  handle.get_peer_info(peers);
  sources.Update(peers);
  session->Remove(handle);
  mailbox->WaitFor(SETTLE, &IsRemoved);
  handle = {};
  SwarmNews last = mailbox->Take(std::chrono::milliseconds(0));
  last.resumeData.reset();
  Take(last);
}

SwarmResult CSwarmDownload::Stop() {
  handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
  if (mailbox->WaitFor(SETTLE, &HasResume)) Take(mailbox->Take(std::chrono::milliseconds(0)));
  RemoveTorrent();
  return Result(SwarmOutcome::Stopped);
}

SwarmResult CSwarmDownload::Fail(std::string reason) {
  // What came stays: the next start goes on from it.
  handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
  if (mailbox->WaitFor(SETTLE, &HasResume)) Take(mailbox->Take(std::chrono::milliseconds(0)));
  RemoveTorrent();
  return Result(SwarmOutcome::Failed, std::move(reason));
}

// Every piece has passed libtorrent's check; it is checked again as the file is on disk.
SwarmResult CSwarmDownload::Verify(bool& done) {
  done = false;
  const PieceCheck check = CheckPieces(*info, files.Working());
  if (!check.readable) {
    done = true;
    return Fail(check.error);
  }
  if (check.badPieces == 0) {
    done = true;
    return Complete();
  }
  files.AppendRecord("recheck " + std::to_string(check.badPieces) + " bad pieces");
  if (++rechecks > MOST_RECHECKS) {
    done = true;
    return Fail("the downloaded file does not match its torrent (" +
                std::to_string(check.badPieces) + " bad pieces)");
  }
  handle.force_recheck();
  return {};
}

SwarmResult CSwarmDownload::Complete() {
  RemoveTorrent();
  if (const std::optional<std::string> failure =
          MoveWorkingInto(files.Working(), files.Target(), info->total_size())) {
    return Result(SwarmOutcome::Failed, *failure);
  }
  lt::add_torrent_params seed;
  seed.ti = std::make_shared<lt::torrent_info>(*info);
  seed.save_path = PathText(files.Target().parent_path());
  seed.renamed_files[lt::file_index_t{0}] = PathText(files.Target().filename());
  seed.flags = (seed.flags | lt::torrent_flags::seed_mode) & ~(lt::torrent_flags::auto_managed |
                                                               lt::torrent_flags::paused);
  session->Seed(std::move(seed), info->total_size());
  return Result(SwarmOutcome::Complete);
}

SwarmResult CSwarmDownload::Run() {
  std::string error;
  handle = session->Add(Params(), mailbox, error);
  if (!handle.is_valid()) {
    return Result(SwarmOutcome::Failed, "cannot start the peer-to-peer download (" + error + ")");
  }
  auto lastSave = std::chrono::steady_clock::now();
  auto lastByte = lastSave;
  std::int64_t lastPayload = 0;
  bool checked = false;
  while (true) {
    if (!Take(mailbox->Take(TICK))) return Fail(failure);
    if (observer.StopFlag()) return Stop();
    const lt::torrent_status status = handle.status();
    if (status.errc) return Fail(status.errc.message());
    Look(status);
    const auto now = std::chrono::steady_clock::now();
    const bool checking = status.state == lt::torrent_status::checking_files ||
                          status.state == lt::torrent_status::checking_resume_data;
    if (payload != lastPayload || checking) {
      lastPayload = payload;
      lastByte = now;
    } else if (now - lastByte >= request.settings.stallTime) {
      const std::string why = webSeedError.empty() ? "" : " (the web seed: " + webSeedError + ")";
      return Fail("no peer or web seed sent a byte for " +
                  std::to_string(request.settings.stallTime.count()) + " s" + why);
    }
    if (now - lastSave >= request.settings.resumeInterval) {
      lastSave = now;
      handle.save_resume_data(lt::torrent_handle::only_if_modified);
    }
    // A recheck asked for is under way once the file is no longer finished.
    if (checking || !status.is_finished) checked = false;
    if (status.is_finished && !checking && !checked) {
      checked = true;
      bool done = false;
      SwarmResult result = Verify(done);
      if (done) return result;
    }
  }
}

}  // namespace

bool SwarmBuilt() { return true; }

SwarmResult RunSwarmDownload(const SwarmRequest& request, const CResumeFiles& files,
                             ISwarmObserver& observer) {
  const VettedTorrent vetted =
      VetTorrent(request.torrent, request.settings.pinnedInfoHash, request.torrentAddress,
                 static_cast<std::size_t>(request.settings.mostTorrentBytes));
  if (vetted.notATorrent) return {SwarmOutcome::NotATorrent, {}, {}};
  if (!vetted.info) return {SwarmOutcome::Failed, vetted.reason, {}};
  // libtorrent would make a missing folder; the task fails as the HTTP path's would.
  std::error_code missing;
  if (!std::filesystem::is_directory(files.Working().parent_path(), missing)) {
    return {SwarmOutcome::Failed, DescribeFileError(ENOENT, PathText(files.Working())), {}};
  }
  const std::shared_ptr<CSwarmSession> session = CSwarmSession::Get(request.settings);
  if (!session) return {SwarmOutcome::Failed, "cannot start the peer-to-peer session", {}};
  const std::string hash = InfoHashText(*vetted.info);
  files.WriteDescriptor({request.address, "btih:" + hash, vetted.info->total_size()});
  files.AppendRecord("swarm " + hash + " " + request.address);
  CSwarmDownload download(request, files, vetted.info, session, observer);
  return download.Run();
}

void EndSwarmSession() { CSwarmSession::End(); }
