#include "relay_transfer.h"

#include <cstring>
#include <string_view>
#include <system_error>

namespace {

// How much is written between two updates of the ".mem" checkpoint.
constexpr std::int64_t CHECKPOINT_BYTES = 256 * 1024;
constexpr int POLL_MS = 200;
constexpr auto SPEED_WINDOW = std::chrono::milliseconds(500);

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool HeaderNameIs(std::string_view line, std::string_view lowerName) {
  if (line.size() <= lowerName.size() || line[lowerName.size()] != ':') return false;
  for (std::size_t i = 0; i < lowerName.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerName[i]) return false;
  }
  return true;
}

std::string_view HeaderValue(std::string_view line, std::size_t nameLength) {
  std::string_view value = line.substr(nameLength + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return value;
}

}  // namespace

CRelayTransfer::CRelayTransfer(std::uint32_t handle, std::string address,
                               std::filesystem::path target, RelayEventProc callback,
                               void* context, TransferSettings settings)
    : handle(handle),
      address(std::move(address)),
      files(std::move(target)),
      callback(callback),
      context(context),
      settings(settings),
      multi(curl_multi_init()) {}

CRelayTransfer::~CRelayTransfer() {
  Stop();
  if (multi != nullptr) curl_multi_cleanup(multi);
}

bool CRelayTransfer::Start() {
  if (multi == nullptr) return false;
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CRelayTransfer::Stop() {
  std::lock_guard<std::mutex> lock(stopLock);
  stopRequested = true;
  if (multi != nullptr) curl_multi_wakeup(multi);
  if (thread.joinable()) thread.join();
}

void CRelayTransfer::Snapshot(RelayTaskInfo& info) {
  std::memset(&info, 0, sizeof(info));
  std::lock_guard<std::mutex> lock(infoLock);
  info.totalSize = totalSize;
  info.received = received;
  info.attempt = attempt;
  info.httpStatus = httpStatus;
  info.resumedFrom = resumedFrom;
  info.speed = status == RELAY_TASK_TRANSFERRING ? speed : 0;
  info.lastError = lastError;
  info.status = status;
}

void CRelayTransfer::SetStatus(std::int32_t value) {
  std::lock_guard<std::mutex> lock(infoLock);
  status = value;
}

void CRelayTransfer::Run() {
  SetStatus(RELAY_TASK_CONNECTING);
  ResumeState resumed;
  const std::int64_t start = files.ResumeOffset(address, resumed);
  bool rangeRefused = false;
  Outcome outcome = Transfer(start, resumed, rangeRefused);
  // A range the server cannot serve (the file changed or shrank): fetch it whole.
  if (outcome == Outcome::Refused && rangeRefused && !stopRequested) {
    outcome = Transfer(0, ResumeState{}, rangeRefused);
  }
  Finish(outcome);
}

CRelayTransfer::Outcome CRelayTransfer::Transfer(std::int64_t from, const ResumeState& resumed,
                                                 bool& rangeRefused) {
  offset = from;
  bodyStarted = false;
  bodyRejected = false;
  validator.clear();
  file.reset();
  {
    std::lock_guard<std::mutex> lock(infoLock);
    ++attempt;
    resumedFrom = from;
    received = from;
    totalSize = resumed.totalSize;
  }
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return Outcome::Error;
  std::unique_ptr<curl_slist, ListCleanup> headers;
  CURL* e = easy.get();
  current = e;
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "NuvoRelay/1.0");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CRelayTransfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CRelayTransfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  const std::string range = std::to_string(from) + "-";
  if (from > 0) {
    curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
    // Resume only the same file; a changed one comes back whole.
    if (!resumed.validator.empty()) {
      headers.reset(curl_slist_append(nullptr, ("If-Range: " + resumed.validator).c_str()));
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    }
  }

  curl_multi_add_handle(multi, e);
  int running = 1;
  CURLcode result = CURLE_OK;
  bool failed = false;
  while (!stopRequested) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      failed = true;
      break;
    }
    if (running == 0) break;
    curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
    UpdateSpeed(false);
  }
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  curl_multi_remove_handle(multi, e);
  current = nullptr;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    httpStatus = static_cast<std::uint32_t>(code);
    lastError = static_cast<std::int32_t>(result);
  }

  if (stopRequested) return Outcome::Stopped;
  if (failed) return Outcome::Error;
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    rangeRefused = code == 416 && from > 0;
    return Outcome::Refused;
  }
  if (result != CURLE_OK || bodyRejected) return Outcome::Error;
  // An empty body still makes an (empty) file.
  if (!bodyStarted && !BeginBody(e)) return Outcome::Error;
  if (std::fflush(file.get()) != 0) return Outcome::Error;
  std::lock_guard<std::mutex> lock(infoLock);
  if (totalSize == 0) totalSize = received;
  return received == totalSize ? Outcome::Complete : Outcome::Error;
}

// The first bytes of the body: the response decides whether it continues the file or replaces it.
bool CRelayTransfer::BeginBody(CURL* easy) {
  bodyStarted = true;
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const bool continues = offset > 0 && code == 206;
  std::error_code error;
  if (continues) {
    std::filesystem::resize_file(files.Target(), static_cast<std::uintmax_t>(offset), error);
    if (error) return false;
    file.reset(std::fopen(files.Target().c_str(), "r+b"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  } else {
    offset = 0;
    file.reset(std::fopen(files.Target().c_str(), "wb"));
    if (!file) return false;
  }
  ResumeState state;
  state.address = address;
  state.validator = validator;
  state.totalSize = length >= 0 ? offset + length : 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    received = offset;
    totalSize = state.totalSize;
    status = RELAY_TASK_TRANSFERRING;
  }
  speedMark = offset;
  speedTime = std::chrono::steady_clock::now();
  sinceCheckpoint = 0;
  files.WriteDescriptor(state);
  files.WriteCommitted(offset);
  files.AppendRecord("start " + std::to_string(offset) + " " + address);
  return true;
}

bool CRelayTransfer::WriteBody(const char* data, std::size_t size) {
  if (!bodyStarted && !BeginBody(current)) return false;
  if (std::fwrite(data, 1, size, file.get()) != size) return false;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    received += static_cast<std::int64_t>(size);
  }
  sinceCheckpoint += static_cast<std::int64_t>(size);
  if (sinceCheckpoint >= CHECKPOINT_BYTES) Checkpoint();
  return true;
}

// Only bytes that reached the file count as committed.
void CRelayTransfer::Checkpoint() {
  if (!file || std::fflush(file.get()) != 0) return;
  std::int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    bytes = received;
  }
  files.WriteCommitted(bytes);
  sinceCheckpoint = 0;
}

void CRelayTransfer::UpdateSpeed(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!bodyStarted || (!force && now - speedTime < SPEED_WINDOW)) return;
  const double seconds = std::chrono::duration<double>(now - speedTime).count();
  std::lock_guard<std::mutex> lock(infoLock);
  if (seconds > 0) {
    const double rate = static_cast<double>(received - speedMark) / seconds;
    speed = rate > 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate);
  }
  speedMark = received;
  speedTime = now;
}

void CRelayTransfer::Finish(Outcome outcome) {
  Checkpoint();
  file.reset();
  std::int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(infoLock);
    bytes = received;
    speed = 0;
    status = outcome == Outcome::Complete  ? RELAY_TASK_COMPLETE
             : outcome == Outcome::Stopped ? RELAY_TASK_STOPPED
                                           : RELAY_TASK_FAILED;
  }
  switch (outcome) {
    case Outcome::Complete:
      files.RemoveAll();
      if (callback != nullptr) callback(RELAY_EVENT_COMPLETE, handle, context);
      break;
    case Outcome::Stopped:
      files.AppendRecord("stop " + std::to_string(bytes));
      break;
    case Outcome::Refused:
      files.AppendRecord("refused " + std::to_string(bytes));
      if (callback != nullptr) callback(RELAY_EVENT_REFUSED, handle, context);
      break;
    case Outcome::Error:
      files.AppendRecord("error " + std::to_string(bytes));
      if (callback != nullptr) callback(RELAY_EVENT_ERROR, handle, context);
      break;
  }
}

std::size_t CRelayTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CRelayTransfer*>(self);
  if (transfer->stopRequested) return 0;
  const std::size_t bytes = size * count;
  if (!transfer->WriteBody(data, bytes)) {
    transfer->bodyRejected = true;
    return 0;
  }
  return bytes;
}

std::size_t CRelayTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CRelayTransfer*>(self);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect): its own headers count.
    transfer->validator.clear();
  } else if (HeaderNameIs(line, "etag")) {
    // If-Range takes only a strong tag.
    const std::string_view tag = HeaderValue(line, 4);
    if (tag.rfind("W/", 0) != 0) transfer->validator = std::string(tag);
  } else if (HeaderNameIs(line, "last-modified") && transfer->validator.empty()) {
    transfer->validator = std::string(HeaderValue(line, 13));
  }
  return bytes;
}
