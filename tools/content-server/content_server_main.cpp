// nuvo-content-server [--root DIR] [--bind ADDRESS] [--port N] [--port-file FILE]
//                     [--delay-ms MS] [--tracker URL]... [--piece-size KIB] [--no-torrents]
//
// Serves the files under DIR (default: the build's content folder, which holds
// nuvogame/XlModule.cab) over plain HTTP on ADDRESS:N (default 127.0.0.1:8631; port 0 picks a
// free one). Prints the address it listens on, then one line per request ("GET /path 200"),
// and runs until interrupted. --port-file writes the port once listening, for scripts.
// --delay-ms holds every answer back that long, as a slow or distant server would.
// Beside each file it publishes the file's torrent, "<path>.torrent" (unless a file of that name
// is there), made on the first request and again when the file changes, announcing to the
// --tracker URLs; the Relay library finds it there and adds the file's own address as web seed.
// Each torrent made is logged ("torrent /path.torrent made: HASH"). --no-torrents
// publishes none, so downloads take the plain web path.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include "platform/printable_text.h"
#include "platform/process.h"
#include "torrent_cache.h"

#ifndef NUVO_DEFAULT_CONTENT_ROOT
#define NUVO_DEFAULT_CONTENT_ROOT "content"
#endif

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: nuvo-content-server [--root DIR] [--bind ADDRESS] [--port N] "
               "[--port-file FILE] [--delay-ms MS]\n"
               "                           [--tracker URL]... [--piece-size KIB] [--no-torrents]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = NUVO_DEFAULT_CONTENT_ROOT;
  std::string bind = "127.0.0.1";
  int port = 8631;
  std::string portFile;
  long delayMs = 0;
  TorrentSettings torrentSettings;
  bool publishTorrents = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--no-torrents") {
      publishTorrents = false;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (word == "--root") {
      root = argv[++i];
    } else if (word == "--bind") {
      bind = argv[++i];
    } else if (word == "--port") {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return Usage();
      port = static_cast<int>(value);
    } else if (word == "--delay-ms") {
      char* end = nullptr;
      delayMs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || delayMs < 0 || delayMs > 600000) return Usage();
    } else if (word == "--port-file") {
      portFile = argv[++i];
    } else if (word == "--tracker") {
      torrentSettings.trackers.emplace_back(argv[++i]);
    } else if (word == "--piece-size") {
      char* end = nullptr;
      const long kib = std::strtol(argv[++i], &end, 10);
      // Checked again, with the power of two, when the first torrent is made.
      if (*end != '\0' || kib < 16 || kib > 16384) return Usage();
      torrentSettings.pieceBytes = static_cast<std::uint32_t>(kib) * 1024;
    } else {
      return Usage();
    }
  }
  if (!std::filesystem::is_directory(root)) {
    std::fprintf(stderr, "nuvo-content-server: no folder %s\n", root.c_str());
    return 1;
  }
  httplib::Server server;
  if (!server.set_mount_point("/", root)) {
    std::fprintf(stderr, "nuvo-content-server: cannot serve %s\n", root.c_str());
    return 1;
  }
  CTorrentCache torrents(root, torrentSettings);
  if (publishTorrents && CTorrentCache::IsAvailable()) {
    // Reached only when no file of that name exists: the mount point answers first.
    server.Get(R"((.+)\.torrent)", [&torrents](const httplib::Request& request,
                                              httplib::Response& response) {
      TorrentAnswer answer = torrents.Get(request.matches[1].str());
      response.status = answer.status;
      if (answer.status != 200) {
        response.set_content(answer.body, "text/plain");
        return;
      }
      if (answer.made) {
        std::printf("torrent %s made: %s\n", utf::PrintableText(request.path).c_str(),
                    answer.infoHash.c_str());
        std::fflush(stdout);
      }
      response.set_content(answer.body, "application/x-bittorrent");
    });
  }
  if (delayMs > 0) {
    server.set_pre_routing_handler([delayMs](const httplib::Request&, httplib::Response&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    // The path is the client's, percent-decoded: shown, never acted on by the terminal.
    std::printf("%s %s %d\n", utf::PrintableText(request.method).c_str(),
                utf::PrintableText(request.path).c_str(), response.status);
    std::fflush(stdout);
  });
  if (port == 0) {
    port = server.bind_to_any_port(bind);
  } else if (!server.bind_to_port(bind, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "nuvo-content-server: cannot listen on %s\n", bind.c_str());
    return 1;
  }
  // Interrupts (SIGINT and SIGTERM, or the console's Ctrl-C and close events) are taken on a
  // thread of their own that stops the server, outside any signal handler.
  platform::OnInterrupt([&server] { server.stop(); });
  std::printf("nuvo-content-server: serving %s on http://%s:%d/\n", root.c_str(), bind.c_str(),
              port);
  std::fflush(stdout);
  if (!portFile.empty()) {
    const std::string partial = portFile + ".part";
    // Binary: a text stream on Windows would end the line in CRLF, and a script that reads the
    // file into NUVO_CONTENT_HOST would carry the CR along.
    std::ofstream(partial, std::ios::binary) << port << "\n";
    std::filesystem::rename(partial, portFile);
  }
  server.listen_after_bind();
  return 0;
}
