// Fixtures for the provisioning tests: private per-user folders, a cabinet writer for archives
// that gcab cannot make (names that climb out, cabinet sets, stored data), and a loopback
// content server that answers each request by plan.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "read_all.h"
#include "temp_folder.h"

namespace provision_test {

namespace fs = std::filesystem;

using test_support::ReadAll;

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());  // test paths are ASCII
}

// XDG folders and TMPDIR of this test process, set before anything reads them.
struct PrivateFolders {
  PrivateFolders() : folder("nuvo-provision-"), root(folder.Path()) {
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directories(root / "config" / "NuvoGame5" / "data");
    fs::create_directories(root / "config" / "NuvoGame5" / "temp");
    fs::create_directories(root / "tmp");
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  test_support::CTempFolder folder;
  fs::path root;
};

const PrivateFolders& Folders();

// One file of a stored (uncompressed) cabinet.
struct CabEntry {
  std::string name;  // as stored, '\' between folders
  std::string data;
};

struct CabOptions {
  bool hasNext = false;  // the header names a next cabinet of a set
  std::string nextName = "XlModule2.cab";
};

std::string MakeStoredCabinet(const std::vector<CabEntry>& entries, const CabOptions& options = {});

// What the content server does with the n-th request for the archive.
enum class Answer { FAIL, ARCHIVE, HANG };

class CContentServer {
 public:
  // plan[i] answers request i; requests past the plan get the last answer.
  CContentServer(std::vector<Answer> plan, std::string archive);
  ~CContentServer();
  CContentServer(const CContentServer&) = delete;
  CContentServer& operator=(const CContentServer&) = delete;

  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  int Requests() const { return requests.load(); }
  std::string LastHeader(const std::string& name) const;
  // Lets hanging requests answer (with the archive).
  void Release();
  // Waits until at least n requests arrived.
  bool WaitForRequests(int n, std::chrono::milliseconds timeout) const;

 private:
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::vector<Answer> plan;
  std::string archive;
  std::atomic<int> requests{0};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool released = false;
  httplib::Headers lastHeaders;
};

}  // namespace provision_test
