// Must stay the first include: it decides which std::max_align_t this file gets.
#include <stdint.h>

#include "libtorrent_layout.h"
#include "libtorrent_layout_sample.h"

namespace relay_swarm_probe {

LibtorrentLayout LayoutWithStdintFirst() { return SampleLibtorrentLayout(); }

}  // namespace relay_swarm_probe
