// A Relay library download in a process of its own, for the kill test.
//   relay_test_child URL TARGET CONNECTIONS
#include <cstdlib>

#include "relay_transfer_driver.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  CRelayRun run(argv[1], argv[2], SplitAtOnce(std::atoi(argv[3])));
  return run.Await(std::chrono::seconds(120)).event == RELAY_EVENT_COMPLETE ? 0 : 1;
}
