// Included by each include-order file after its first header; see libtorrent_layout.h.
#pragma once

#include <libtorrent/aux_/allocating_handler.hpp>
#include <libtorrent/aux_/session_impl.hpp>

#include "libtorrent_layout.h"

namespace relay_swarm_probe {
// Internal to each file, so that the linker cannot keep one file's view for both.
namespace {

LibtorrentLayout SampleLibtorrentLayout() {
  using Storage = lt::aux::handler_storage<192, lt::aux::utp_handler>;
  return {alignof(std::max_align_t), sizeof(Storage), alignof(Storage),
          sizeof(lt::aux::listen_socket_t), sizeof(lt::aux::session_impl)};
}

}  // namespace
}  // namespace relay_swarm_probe
