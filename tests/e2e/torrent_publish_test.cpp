// The torrents published beside each file: nuvo-torrent's output and the content server's
// "<path>.torrent", read back with libtorrent and held against the file's own SHA-1 pieces.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_info.hpp>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "read_all.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadAll;

namespace {

// The seed fixes the bytes, so each run gets the same file and two seeds give files that differ.
// An existing file is overwritten, which the test of a changed file relies on.
void WriteFile(const fs::path& path, std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (auto& c : data) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

// Returns null when libtorrent rejects the bytes, so callers assert on the pointer before using
// it. The lt::from_span tag picks the constructor that parses a buffer.
std::unique_ptr<lt::torrent_info> Parse(const std::string& bytes) {
  lt::error_code ec;
  auto info = std::make_unique<lt::torrent_info>(
      lt::span<char const>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())), ec,
      lt::from_span);
  if (ec) return nullptr;
  return info;
}

// Every piece hash of the torrent against the file's bytes, and the one file's name and size.
void ExpectDescribes(const lt::torrent_info& info, const fs::path& file) {
  const std::string data = ReadAll(file);
  ASSERT_EQ(info.num_files(), 1);
  EXPECT_EQ(info.files().file_path(lt::file_index_t{0}), file.filename().string());
  // Must hold before the loop: its offsets come from the torrent, and a larger total would make
  // SHA1 read past the end of data.
  ASSERT_EQ(info.total_size(), static_cast<std::int64_t>(data.size()));
  ASSERT_GT(info.num_pieces(), 1);
  for (lt::piece_index_t p{0}; p < info.end_piece(); ++p) {
    // For example, 307207 bytes in pieces of 32768 give pieces 0 to 9; the last starts at 9 *
    // 32768 = 294912, and piece_size returns its 12295 bytes instead of a full piece.
    const auto offset = static_cast<std::size_t>(static_cast<int>(p)) *
                        static_cast<std::size_t>(info.piece_length());
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()) + offset,
         static_cast<std::size_t>(info.piece_size(p)), digest);
    ASSERT_EQ(lt::sha1_hash(reinterpret_cast<const char*>(digest)), info.hash_for_piece(p))
        << "piece " << static_cast<int>(p);
  }
}

// exitCode stays -1 when the tool does not finish in time or has no exit code to give, so such a
// run fails a check for 0, 1 or 2.
struct ToolRun {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Output and errors go to files in the folder and are read only after the tool has exited, when
// both are complete. After a timeout the result keeps its defaults.
ToolRun RunTool(const fs::path& folder, std::vector<std::string> args) {
  test_support::ChildSpec spec{.argv = {NUVO_TORRENT_PROGRAM},
                               .output = test_support::ChildOutput::TO_FILE,
                               .outputFile = folder / "tool.out",
                               .errorFile = folder / "tool.err"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  test_support::CChildProcess child(spec);
  ToolRun run;
  if (!child.WaitFor(60s)) return run;
  run.exitCode = child.ExitCode().value_or(-1);
  run.output = ReadAll(folder / "tool.out");
  run.errors = ReadAll(folder / "tool.err");
  return run;
}

TEST(TorrentTool, DescribesTheFileWithTrackersWebSeedAndPieceSize) {
  test_support::CTempFolder folder("nuvo-torrent-");
  const fs::path file = folder / "game.bin";
  WriteFile(file, 300 * 1024 + 7, 1);  // a short last piece
  const ToolRun run = RunTool(folder.Path(), {file.string(), "--tracker", "http://a/announce",
                                              "--tracker", "udp://b:6969", "--piece-size", "32",
                                              "--web-seed", "http://origin/game.bin"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const auto info = Parse(ReadAll(folder / "game.bin.torrent"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->piece_length(), 32 * 1024);
  ExpectDescribes(*info, file);
  ASSERT_EQ(info->trackers().size(), 2u);
  EXPECT_EQ(info->trackers()[0].url, "http://a/announce");
  EXPECT_EQ(info->trackers()[1].url, "udp://b:6969");
  // Clients try lower tiers first, so each tracker needs a tier of its own for the order of the
  // command line to become the order of use.
  EXPECT_LT(info->trackers()[0].tier, info->trackers()[1].tier);
  ASSERT_EQ(info->web_seeds().size(), 1u);
  EXPECT_EQ(info->web_seeds()[0].url, "http://origin/game.bin");
  // Version 1 alone: Transmission 3 and other older clients read nothing else.
  EXPECT_FALSE(info->info_hashes().has_v2());
  std::ostringstream hash;
  // libtorrent streams a SHA-1 hash as hexadecimal, two digits for each of its 20 bytes, hence the
  // 40 characters compared at the start of the output.
  hash << info->info_hashes().v1;
  EXPECT_EQ(run.output.substr(0, 40), hash.str()) << "the printed info-hash";
  EXPECT_FALSE(fs::exists(folder / "game.bin.torrent.part"));
}

TEST(TorrentTool, RefusesWhatHasNoTorrentWithAReasonAndWritesNothing) {
  test_support::CTempFolder folder("nuvo-torrent-");
  WriteFile(folder / "file.bin", 100 * 1024, 2);
  std::ofstream(folder / "empty.bin").close();
  fs::create_directory(folder / "dir");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* reason;
  };
  const fs::path good = folder / "file.bin";
  // Bad paths and URLs exit with 1, bad piece sizes and incomplete command lines with 2. The sizes
  // 8 and 32768 are powers of two and still refused, so the range is checked as well as the form.
  // Option cases use a good file, leaving the option as the only cause.
  const std::vector<Case> cases = {
      {{(folder / "none.bin").string()}, 1, "no such file"},
      {{(folder / "dir").string()}, 1, "not a regular file"},
      {{(folder / "empty.bin").string()}, 1, "empty file"},
      {{good.string(), "--tracker", "ftp://x/announce"}, 1, "not a tracker URL"},
      {{good.string(), "--tracker", "http://x/\nannounce"}, 1, "not a tracker URL"},
      {{good.string(), "--web-seed", "udp://x/file.bin"}, 1, "not a web seed URL"},
      {{good.string(), "--piece-size", "48"}, 2, "power of two"},
      {{good.string(), "--piece-size", "8"}, 2, "power of two"},
      {{good.string(), "--piece-size", "32768"}, 2, "power of two"},
      {{good.string(), "--piece-size"}, 2, "usage"},
      {{}, 2, "usage"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(folder.Path(), c.args);
    // The last argument is the one that tells the cases apart. An empty list has none, and back()
    // on it would be undefined.
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(run.exitCode, c.exitCode) << shown;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << shown << ": " << run.errors;
  }
  for (const char* name : {"file.bin.torrent", "empty.bin.torrent", "none.bin.torrent"}) {
    EXPECT_FALSE(fs::exists(folder / name)) << name;
  }
}

// Runs the content server as a child process. The initializer list starts it, and the constructor
// body then waits for the port it reports, so Get can be used once port is found to be above 0.
class CContentServer {
 public:
  CContentServer(const fs::path& root, const fs::path& work, std::vector<std::string> extra)
      : log(work / "content.log"), process(Spec(root, work, std::move(extra))) {
    const fs::path portFile = work / "content.port";
    // Port 0 on the command line leaves the choice to the system, so the real port is known only
    // from this file. The wait ends after about 500 * 10 ms = 5 seconds; atoi turns text without a
    // number into 0, which the tests reject.
    for (int i = 0; i < 500 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(10ms);
    const std::string text = ReadAll(portFile);
    port = std::atoi(text.c_str());
  }
  httplib::Result Get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    return client.Get(path);
  }
  // Counts the torrents made so far by their log entries. Responses alone cannot tell a kept
  // torrent from one made again with the same bytes.
  int MadeCount() const {
    const std::string text = ReadAll(log);
    int count = 0;
    for (auto at = text.find(" made: "); at != std::string::npos; at = text.find(" made: ", at + 1)) {
      ++count;
    }
    return count;
  }
  int port = 0;

 private:
  // Static because it runs in the initializer list, before process exists; it works from its
  // arguments alone.
  static test_support::ChildSpec Spec(const fs::path& root, const fs::path& work,
                                      std::vector<std::string> extra) {
    test_support::ChildSpec spec{.argv = {CONTENT_SERVER, "--root", root.string(), "--port", "0",
                                          "--port-file", (work / "content.port").string()},
                                 .output = test_support::ChildOutput::TO_FILE,
                                 .outputFile = work / "content.log"};
    spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
    return spec;
  }
  fs::path log;
  test_support::CChildProcess process;
};

TEST(ContentServerTorrents, PublishesEachFilesTorrentOnceAndAgainWhenTheFileChanges) {
  test_support::CTempFolder folder("nuvo-torrent-");
  fs::create_directories(folder / "www/games");
  const fs::path file = folder / "www/games/game.bin";
  WriteFile(file, 600 * 1024, 3);
  CContentServer server(folder / "www", folder.Path(),
                        {"--tracker", "http://tracker.test/announce", "--piece-size", "64"});
  ASSERT_GT(server.port, 0);
  auto first = server.Get("/games/game.bin.torrent");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("Content-Type"), "application/x-bittorrent");
  const auto info = Parse(first->body);
  ASSERT_TRUE(info);
  ExpectDescribes(*info, file);
  // The 600 KiB file gives ten pieces of this size, the last one 600 - 9 * 64 = 24 KiB, so the
  // hash check above covers a short piece here too.
  EXPECT_EQ(info->piece_length(), 64 * 1024);
  ASSERT_EQ(info->trackers().size(), 1u);
  EXPECT_EQ(info->trackers()[0].url, "http://tracker.test/announce");
  EXPECT_TRUE(info->web_seeds().empty()) << "the Relay library adds the link itself";

  auto again = server.Get("/games/game.bin.torrent");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, first->body);
  EXPECT_EQ(server.MadeCount(), 1) << "a file's torrent is made once while the file stays";

  // Same size, other bytes, a later time: a torrent of the old bytes would fail every piece.
  WriteFile(file, 600 * 1024, 4);
  // The size is unchanged, so the time is what shows the change without reading the file. Moving
  // it 2 seconds on keeps the two writes apart even where the file system stores coarse times.
  fs::last_write_time(file, fs::last_write_time(file) + 2s);
  auto changed = server.Get("/games/game.bin.torrent");
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->status, 200);
  const auto newInfo = Parse(changed->body);
  ASSERT_TRUE(newInfo);
  ExpectDescribes(*newInfo, file);
  // The info-hash covers the piece hashes, so new content must change it even though name, size
  // and piece length are the same.
  EXPECT_NE(newInfo->info_hashes(), info->info_hashes());
  EXPECT_EQ(server.MadeCount(), 2);
}

TEST(ContentServerTorrents, NoTorrentForWhatIsNotAFileBelowTheRoot) {
  test_support::CTempFolder folder("nuvo-torrent-");
  fs::create_directories(folder / "www/games");
  WriteFile(folder / "outside.bin", 100 * 1024, 5);
  WriteFile(folder / "www/games/own.bin", 100 * 1024, 6);
  std::ofstream(folder / "www/empty.bin").close();
  // A torrent file of its own is served as it is, not made.
  std::ofstream(folder / "www/games/kept.bin.torrent", std::ios::binary) << "d4:infoe";
  fs::create_symlink(folder / "outside.bin", folder / "www/link.bin");
  CContentServer server(folder / "www", folder.Path(), {});
  ASSERT_GT(server.port, 0);
  // In turn: a missing file, a folder, an empty file, a link leading out of the root, climbing out
  // with plain and with percent-encoded dots, and a torrent of a torrent. Any status but 200
  // passes, since only the refusal matters.
  for (const char* path : {"/missing.bin.torrent", "/games.torrent", "/empty.bin.torrent",
                           "/link.bin.torrent", "/games/../../outside.bin.torrent",
                           "/games/%2e%2e/%2e%2e/outside.bin.torrent",
                           "/games/kept.bin.torrent.torrent"}) {
    auto answer = server.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_NE(answer->status, 200) << path;
  }
  auto kept = server.Get("/games/kept.bin.torrent");
  ASSERT_TRUE(kept);
  // These bytes are no valid torrent, so getting them back unchanged shows the stored file was
  // sent.
  EXPECT_EQ(kept->body, "d4:infoe");
  auto own = server.Get("/games/own.bin.torrent");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  // The one torrent made is that of own.bin; neither the refused paths nor the stored torrent
  // added to the count.
  EXPECT_EQ(server.MadeCount(), 1);
}

TEST(ContentServerTorrents, NoTorrentsWhenAskedForNone) {
  test_support::CTempFolder folder("nuvo-torrent-");
  fs::create_directories(folder / "www");
  WriteFile(folder / "www/game.bin", 100 * 1024, 7);
  CContentServer server(folder / "www", folder.Path(), {"--no-torrents"});
  ASSERT_GT(server.port, 0);
  auto answer = server.Get("/game.bin.torrent");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  // The option must turn off the torrents only, so the file itself is still served.
  auto file = server.Get("/game.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
}

}  // namespace
