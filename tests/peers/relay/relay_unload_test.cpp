// The Relay library freed after a download in a swarm: the process must still end cleanly. A
// static OpenSSL in a DLL puts its cleanup into the C runtime's exit list, which on Windows is the
// process's and outlives the DLL; the process would then fault at exit. The fault comes after
// this case passed, so on Windows exit_fault_guard_win32.cpp turns it into a failing exit code.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "loaded_relay.h"
#include "loopback_swarm.h"
#include "read_all.h"
#include "temp_folder.h"

namespace {

TEST(RelayUnloadTest, TheLibraryFreedAfterASwarmDownloadLeavesTheProcessToExitCleanly) {
  test_support::CTempFolder folder("relay-unload-");
  std::string content(3 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 2654435761u >> 13);
  std::ofstream(folder / "game.bin", std::ios::binary) << content;
  const std::string torrent = relay_swarm_probe::PublishedTorrent(folder / "game.bin", 64 * 1024);

  httplib::Server server;
  server.Get("/game.bin", [&content](const httplib::Request&, httplib::Response& response) {
    response.set_content(content, "application/octet-stream");
  });
  server.Get("/game.bin.torrent", [&torrent](const httplib::Request&, httplib::Response& response) {
    response.set_content(torrent, "application/x-bittorrent");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });

  // The library saves into an existing folder only, as on its HTTP path.
  std::filesystem::create_directories(folder / "save");
  CLoadedRelay relay;
  const std::string opened = relay.Open();
  std::int32_t event = 0;
  if (opened.empty()) {
    event = relay.Download("relay://k=1|http://127.0.0.1:" + std::to_string(port) + "/game.bin",
                           folder / "save" / "game.bin", std::chrono::seconds(60));
  }
  relay.Free();
  server.stop();
  serving.join();
  ASSERT_EQ(opened, "");
  ASSERT_EQ(event, RELAY_EVENT_COMPLETE);
  EXPECT_TRUE(test_support::ReadAll(folder / "save" / "game.bin") == content);
}

}  // namespace
