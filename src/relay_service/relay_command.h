// Work for the Relay service's two threads.
#pragma once

#include <cstdint>

enum RelayCommandCode : std::uint32_t {
  CmdAdded = 0,
  CmdStart = 1,
  CmdRemove = 2,
  CmdStop = 3,
  CmdInstall = 4,
};

struct RelayCommand {
  std::uint32_t code = CmdAdded;
  std::uint32_t id = 0;
};
