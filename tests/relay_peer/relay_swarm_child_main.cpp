// A Relay library download in a process of its own, for the swarm's kill test. The settings come
// from the environment, as the library's own exports take them.
//   relay_swarm_child URL TARGET
#include "relay_transfer_driver.h"
#include "relay_tuning.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  TransferSettings settings = SplitAtOnce(1);
  ApplyEnvironment(settings);
  CRelayRun run(argv[1], argv[2], settings);
  return run.Await(std::chrono::seconds(60)).event == RELAY_EVENT_COMPLETE ? 0 : 1;
}
