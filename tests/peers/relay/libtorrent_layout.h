// The sizes of some of libtorrent's classes as one file sees them. On 32-bit MinGW,
// std::max_align_t is aligned at 8 or at 16 depending on whether <stddef.h> or <stdint.h> comes
// first; libtorrent's classes must not change with it, or its files (and ours) disagree on their
// layout. Two files, one per include order, each give their view.
#pragma once

#include <cstddef>

namespace relay_swarm_probe {

struct LibtorrentLayout {
  std::size_t maxAlign = 0;        // alignof(std::max_align_t): the two orders may differ here
  std::size_t handlerStorage = 0;  // one of the handler buffers in peers and sockets
  std::size_t handlerStorageAlign = 0;
  std::size_t listenSocket = 0;
  std::size_t sessionImpl = 0;
};

LibtorrentLayout LayoutWithStdintFirst();
LibtorrentLayout LayoutWithStddefFirst();

}  // namespace relay_swarm_probe
