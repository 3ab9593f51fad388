// The swarm path of a transfer: whether the file is published as a torrent beside it, and the
// swarm download's outcome as the task's.
#include <memory>

#include "relay_log.h"
#include "relay_transfer.h"
#include "swarm_link.h"
#include "transfer/curl_setup.h"
#include "transfer/handshake_time.h"
#include "transfer/open_refusal.h"

namespace {

// A torrent is small: a server that takes longer than this over one has none worth waiting for.
constexpr long TORRENT_SECONDS = 10;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// An error page is read to its end, so that the connection carries the file's request next; a
// long one is not worth it.
constexpr std::size_t MOST_ERROR_PAGE = 64 * 1024;

struct TorrentBody {
  CURL* easy = nullptr;
  std::string bytes;
  std::size_t limit = 0;
  std::size_t errorPage = 0;
  bool tooLarge = false;
};

std::size_t OnTorrentBytes(char* data, std::size_t size, std::size_t count, void* self) {
  auto* body = static_cast<TorrentBody*>(self);
  const std::size_t bytes = size * count;
  long code = 0;
  curl_easy_getinfo(body->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    body->errorPage += bytes;
    return body->errorPage > MOST_ERROR_PAGE ? 0 : bytes;
  }
  if (body->bytes.size() + bytes > body->limit) {
    body->tooLarge = true;
    return 0;
  }
  body->bytes.append(data, bytes);
  return bytes;
}

}  // namespace

bool CRelayTransfer::FetchTorrent(const std::string& torrentAddress, std::string& bytes) {
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return false;
  transfer::CurlRequest request;
  request.address = torrentAddress;
  request.userAgent = RELAY_USER_AGENT;
  transfer::SetUpRequest(easy.get(), settings.http, request);
  // The torrent comes from the file's own server and scheme; a redirect is no torrent.
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, TORRENT_SECONDS);
  // A 404 is the usual answer: read, not treated as an error, which would close the connection.
  curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 0L);
  TorrentBody body;
  body.easy = easy.get();
  body.limit = static_cast<std::size_t>(settings.swarm.mostTorrentBytes);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnTorrentBytes);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode result = runner.Fetch(easy.get(), stopRequested);
  longPath = transfer::IsLongPath(easy.get(), settings.http.splitAtOnceHandshake);
  long code = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
  if (result != CURLE_OK || code != 200 || body.tooLarge) return false;
  bytes = std::move(body.bytes);
  return true;
}

std::optional<CRelayTransfer::Outcome> CRelayTransfer::RunSwarmIfPublished() {
  if (!SwarmBuilt() || !settings.swarm.enabled) return std::nullopt;
  // What stands at the task's names is the HTTP path's to report.
  if (transfer::FirstRefusedName(files.Names())) return std::nullopt;
  const std::optional<std::string> torrentAddress = TorrentAddressOf(address);
  std::string torrent;
  if (!torrentAddress || !FetchTorrent(*torrentAddress, torrent)) {
    if (stopRequested) return Outcome::Stopped;
    return std::nullopt;
  }
  if (stopRequested) return Outcome::Stopped;
  SwarmSettings swarm = settings.swarm;
  // Alone, the web seed opens what the HTTP path would.
  swarm.webSeedConnections = settings.http.connections;
  const SwarmRequest request{address, *torrentAddress, std::move(torrent), swarm};
  const SwarmResult result = RunSwarmDownload(request, files, *this);
  figures = result.figures;
  // Not a torrent after all: the file's request goes on the torrent request's connection.
  if (result.outcome == SwarmOutcome::NotATorrent) return std::nullopt;
  // The swarm's web seed has connections of its own: the ended task holds none.
  runner.Release();
  ranSwarm = true;
  switch (result.outcome) {
    case SwarmOutcome::Complete:
      return Outcome::Complete;
    case SwarmOutcome::Stopped:
      return Outcome::Stopped;
    case SwarmOutcome::NotATorrent:
    case SwarmOutcome::Failed:
      break;
  }
  lastFailure = {FailureKind::Fatal, result.reason};
  return Outcome::Error;
}

void CRelayTransfer::OnSwarmProgress(std::int64_t done, std::int64_t total, std::uint32_t rate) {
  std::lock_guard<std::mutex> lock(infoLock);
  received = done;
  totalSize = total;
  speed = rate;
  if (status != RELAY_TASK_TRANSFERRING) {
    status = RELAY_TASK_TRANSFERRING;
    attempt = 1;
  }
}

void CRelayTransfer::LogEnd(Outcome outcome) {
  TaskEndLine line;
  line.handle = handle;
  line.end = outcome == Outcome::Complete  ? "complete"
             : outcome == Outcome::Stopped ? "stopped"
             : outcome == Outcome::Refused ? "refused"
                                           : "error";
  line.swarm = ranSwarm;
  line.figures = figures;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    line.size = totalSize;
    if (!ranSwarm && firstOffset >= 0 && received > firstOffset) {
      line.figures.fromWebSeed = received - firstOffset;
    }
  }
  line.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  LogTaskEnd(line);
}
