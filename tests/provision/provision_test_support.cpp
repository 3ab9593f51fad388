/*
 * Builds cabinet archives byte by byte in memory and serves them over HTTP on 127.0.0.1. A test
 * hands the string from MakeStoredCabinet to CContentServer, whose handler picks its answer from
 * the plan by the request's index. The handler runs on the server's threads and shares the last
 * headers and the release flag with the test under one mutex; the condition variable wakes waiters
 * on both sides.
 */
#include "provision_test_support.h"

namespace provision_test {
namespace {

void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

constexpr std::size_t BLOCK = 32768;

}  // namespace

// Built on the first call, so the environment variables change only from then on.
const PrivateFolders& Folders() {
  static const PrivateFolders folders;
  return folders;
}

std::string MakeStoredCabinet(const std::vector<CabEntry>& entries, const CabOptions& options) {
  std::string data;
  for (const CabEntry& e : entries) data += e.data;
  // Rounds up to whole blocks: 75004 bytes give (75004 + 32767) / 32768 = 3, the last one holding
  // 9468.
  const std::size_t blocks = data.empty() ? 0 : (data.size() + BLOCK - 1) / BLOCK;

  std::string names;
  if (options.hasNext) {
    names += options.nextName + '\0';
    names += std::string("Disk 2") + '\0';
  }
  // The optional names shift every later offset: the file entries start at 36 + 8 = 44 without
  // them and at 57 + 8 = 65 with the default next name.
  const std::uint32_t headerSize = 36 + static_cast<std::uint32_t>(names.size());
  const std::uint32_t folderOffset = headerSize;
  const std::uint32_t filesOffset = folderOffset + 8;
  std::string files;
  std::uint32_t at = 0;
  for (const CabEntry& e : entries) {
    Put32(files, static_cast<std::uint32_t>(e.data.size()));
    Put32(files, at);
    Put16(files, 0);       // folder 0
    Put16(files, 0x5A21);  // 2025-01-01
    Put16(files, 0x6000);  // 12:00:00
    Put16(files, 0x20);
    files += e.name + '\0';
    at += static_cast<std::uint32_t>(e.data.size());
  }
  const std::uint32_t dataOffset = filesOffset + static_cast<std::uint32_t>(files.size());
  std::string blocksText;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::string chunk = data.substr(b * BLOCK, BLOCK);
    Put32(blocksText, 0);  // no checksum
    // Stored data has the same size packed and unpacked, and a full block of 32768 still fits 16
    // bits.
    Put16(blocksText, static_cast<std::uint16_t>(chunk.size()));
    Put16(blocksText, static_cast<std::uint16_t>(chunk.size()));
    blocksText += chunk;
  }
  std::string cab = "MSCF";
  Put32(cab, 0);
  Put32(cab, dataOffset + static_cast<std::uint32_t>(blocksText.size()));
  Put32(cab, 0);
  Put32(cab, filesOffset);
  Put32(cab, 0);
  cab.push_back(3);
  cab.push_back(1);
  Put16(cab, 1);  // one folder
  Put16(cab, static_cast<std::uint16_t>(entries.size()));
  Put16(cab, options.hasNext ? 0x0002 : 0);
  Put16(cab, 0x1234);  // set id
  Put16(cab, 0);       // first cabinet of its set
  cab += names;
  Put32(cab, dataOffset);
  Put16(cab, static_cast<std::uint16_t>(blocks));
  Put16(cab, 0);  // stored
  cab += files;
  cab += blocksText;
  return cab;
}

CContentServer::CContentServer(std::vector<Answer> plan, std::string archive)
    : plan(std::move(plan)), archive(std::move(archive)) {
  server.Get("/nuvogame/XlModule.cab", [this](const httplib::Request& request,
                                               httplib::Response& response) {
    const int index = requests.fetch_add(1);
    {
      // The count rose before this lock is taken, so a WaitForRequests call that saw the old count
      // is already waiting when notify_all runs.
      std::lock_guard<std::mutex> lock(mutex);
      lastHeaders = request.headers;
    }
    changed.notify_all();
    // With {FAIL, ARCHIVE}, index 0 fails and 1, 2 and later get the archive. An empty plan is
    // handled first because size() - 1 would wrap.
    const Answer answer =
        this->plan.empty() ? Answer::FAIL
                           : this->plan[std::min<std::size_t>(index, this->plan.size() - 1)];
    if (answer == Answer::HANG) {
      std::unique_lock<std::mutex> lock(mutex);
      // Once released, the request goes on to the archive below. The flag is not reset, so later
      // HANG answers come at once.
      changed.wait(lock, [this] { return released; });
    }
    if (answer == Answer::FAIL) {
      response.status = 500;
      return;
    }
    response.set_content(this->archive, "application/vnd.ms-cab-compressed");
  });
  server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
  port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([this] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Release comes first: a handler still hanging would keep the server thread from ending, and
// join() would block.
CContentServer::~CContentServer() {
  Release();
  server.stop();
  thread.join();
}

std::string CContentServer::LastHeader(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = lastHeaders.find(name);
  return found == lastHeaders.end() ? std::string("<none>") : found->second;
}

void CContentServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
}

bool CContentServer::WaitForRequests(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, timeout, [&] { return requests.load() >= n; });
}

}  // namespace provision_test
