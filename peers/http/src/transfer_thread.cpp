/*
 * Runs HTTP requests on one thread that drives a libcurl multi handle. Submit queues a request
 * under the mutex and wakes Run, which turns it into a Transfer, lets libcurl feed the body to
 * memory or a temporary file, and hands the ended transfer to Finish for its completion. Start
 * must come before Submit. Stop raises stopping, which Run and Finish check, so requests still
 * outstanding are dropped. Transfers belong to Run alone and need no lock; the queue is shared and
 * does.
 */
#include "transfer_thread.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#include <vector>

#include <curl/curl.h>

#include "platform/utf_codec.h"
#include "transfer/file_calls.h"

namespace nuvo_http {
namespace {

constexpr long CONNECT_TIMEOUT_S = 30;
constexpr long MAX_REDIRECTS = 5;
constexpr int POLL_TIMEOUT_MS = 1000;

std::once_flag curlInit;

constexpr int TEMP_NAME_TRIES = 16;

// The system's folder for temporary files (TMPDIR here, TMP or TEMP on Windows), as UTF-8; empty
// when it has none.
std::string TempFolder() {
  std::error_code error;
  // The error_code overload is used because an exception here would escape Run and end the
  // process.
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return {};
  const std::u8string text = folder.u8string();
  return std::string(text.begin(), text.end());
}

// A new, empty file of a random name in the temporary folder, opened by the download peers' file
// layer (no link followed, nobody else's file taken, a name already in use skipped), or -1.
int CreateTempFile(std::string& path) {
  const std::string folder = TempFolder();
  if (folder.empty()) return -1;
  static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device seed;
  std::mt19937_64 random(seed());
  // DIGITS is 37 bytes with its NUL, so the highest index picked is 37 - 2 = 35, the 'z'.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof DIGITS) - 2);
  for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    std::string name = "nuvo-http-";
    for (int i = 0; i < 12; ++i) name.push_back(DIGITS[pick(random)]);
    path = folder;
    if (!transfer::files::IsPathSeparator(path.back())) path.push_back(transfer::files::PATH_SEPARATOR);
    path += name;
    const int existing = transfer::files::OpenForReading(path);
    if (existing >= 0) {
      transfer::files::Close(existing);
      continue;
    }
    const int fd = transfer::files::CreateTruncated(path);
    if (fd >= 0) return fd;
  }
  // ~Transfer removes whatever filePath names, so a name that was not created must not stay in it.
  path.clear();
  return -1;
}

}  // namespace

struct CTransferThread::Transfer {
  // The easy handle goes before the header list it points to, and the file is closed before its
  // removal because Windows may refuse to delete an open one. This runs after Finish has returned,
  // so the completion can still use the file or body.
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
    if (fd >= 0) transfer::files::Close(fd);
    if (!filePath.empty()) transfer::files::Remove(filePath);
  }

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::unique_ptr<Request> request;
  std::vector<std::uint8_t> body;
  int fd = -1;
  std::string filePath;
  bool writeFailed = false;

  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    if (transfer.fd < 0) {
      transfer.body.insert(transfer.body.end(), data, data + bytes);
      return bytes;
    }
    std::size_t done = 0;
    while (done < bytes) {
      const std::int64_t n = transfer::files::Write(transfer.fd, data + done, bytes - done);
      if (n <= 0) {
        transfer.writeFailed = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
      }
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

  bool Prepare() {
    easy = curl_easy_init();
    if (easy == nullptr) return false;
    if (request->toFile) {
      fd = CreateTempFile(filePath);
      if (fd < 0) return false;
    }
    // For "A: 1\r\n\r\nB: 2" the first line ends at 4, the empty one at 6 is skipped and B starts
    // at 8. With no "\r\n" left, end becomes the size and start passes it, which ends the loop.
    std::size_t start = 0;
    const std::string& lines = request->headers;
    while (start < lines.size()) {
      std::size_t end = lines.find("\r\n", start);
      if (end == std::string::npos) end = lines.size();
      if (end > start) {
        // A failed append returns null and leaves the old list intact, so headerList keeps it for
        // ~Transfer to free.
        curl_slist* grown = curl_slist_append(headerList, lines.substr(start, end - start).c_str());
        if (grown == nullptr) return false;
        headerList = grown;
      }
      start = end + 2;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme such as ftp.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    if (request->rangeStart > 0) {
      curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE,
                       static_cast<curl_off_t>(request->rangeStart));
    }
    return true;
  }
};

bool CTransferThread::Start() {
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::lock_guard<std::mutex> lock(mutex);
  if (running) return true;
  multi = curl_multi_init();
  if (multi == nullptr) return false;
  stopping = false;
  running = true;
  thread = std::thread([this] { Run(); });
  return true;
}

void CTransferThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!running || stopping) return;
    stopping = true;
    curl_multi_wakeup(static_cast<CURLM*>(multi));
  }
  // From a completion the thread cannot join itself; it ends when the completion returns.
  if (thread.get_id() == std::this_thread::get_id()) return;
  // The mutex is free during the join because Run takes it on its way out; holding it would
  // deadlock. The multi handle is cleaned up only afterwards, since Run uses it until then.
  thread.join();
  std::lock_guard<std::mutex> lock(mutex);
  queue.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi));
  multi = nullptr;
  running = false;
}

bool CTransferThread::Submit(std::unique_ptr<Request> request) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!running || stopping) return false;
  queue.push_back(std::move(request));
  // Counted here and taken off once: in Finish, or at the end of Run for a request that never got
  // there.
  ++pending;
  curl_multi_wakeup(static_cast<CURLM*>(multi));
  return true;
}

void CTransferThread::Finish(Transfer& transfer, bool succeeded) {
  // Lowered before the completion runs, so Pending() asked inside it no longer counts this
  // request.
  --pending;
  if (stopping) return;  // shut-down has begun: nothing is delivered any more
  AT::HttpInfo info;
  // Declared out here because info.filePath points into it until the completion returns.
  std::u16string path;
  if (transfer.easy != nullptr) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    info.status = static_cast<std::uint32_t>(status);
  }
  // A failure still reaches the completion: a 404 gives status 404 with null body and path, a
  // refused connection gives status 0.
  if (succeeded) {
    if (transfer.fd >= 0) {
      transfer::files::Close(transfer.fd);
      transfer.fd = -1;
      path = utf::Utf8ToUtf16(transfer.filePath);
      info.filePath = path.c_str();
    } else {
      info.body = transfer.body.data();
      info.bodySize = static_cast<std::uint32_t>(transfer.body.size());
    }
  }
  try {
    transfer.request->completion(info);
  } catch (...) {
    // A completion's exception must not end the transfer thread.
  }
}

void CTransferThread::Run() {
  auto* handle = static_cast<CURLM*>(multi);
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  while (!stopping) {
    std::deque<std::unique_ptr<Request>> incoming;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Taking the whole queue at once keeps the lock short. Completions run without it, so one
      // may call Submit, which locks the same non-recursive mutex.
      incoming.swap(queue);
    }
    for (auto& request : incoming) {
      auto transfer = std::make_unique<Transfer>();
      transfer->request = std::move(request);
      if (!transfer->Prepare() || curl_multi_add_handle(handle, transfer->easy) != CURLM_OK) {
        Finish(*transfer, false);
        continue;
      }
      active.emplace(transfer->easy, std::move(transfer));
    }
    int running = 0;
    curl_multi_perform(handle, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(handle, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = active.find(message->easy_handle);
      if (found == active.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      active.erase(found);
      curl_multi_remove_handle(handle, transfer->easy);
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      // A 206, the answer to a range request, counts as success; a 304 does not.
      const bool succeeded = message->data.result == CURLE_OK && status >= 200 && status < 300 &&
                             !transfer->writeFailed;
      Finish(*transfer, succeeded);
      if (stopping) break;
    }
    if (stopping) break;
    // Returns early on socket activity or a wakeup. A wakeup sent while no poll is running ends
    // the next one at once, so a request queued just before this line does not wait the full
    // second.
    curl_multi_poll(handle, nullptr, 0, POLL_TIMEOUT_MS, nullptr);
  }
  // Handles leave the multi handle before clear() destroys them.
  for (auto& [easy, transfer] : active) {
    curl_multi_remove_handle(handle, easy);
    --pending;
  }
  active.clear();
  std::lock_guard<std::mutex> lock(mutex);
  // Covers requests submitted after the last swap, which never became transfers.
  pending -= static_cast<std::int32_t>(queue.size());
  queue.clear();
}

}  // namespace nuvo_http
