#include "relay/relay_item.h"

std::uint32_t CRelayItemNormal::GetSpeed() const {
  return state.load() == RIS_RUNNING ? infoSpeed.load() : 0;
}

void CRelayItemNormal::PublishInfo() {
  infoTotalSize.store(info.totalSize);
  infoReceived.store(info.received);
  infoSpeed.store(info.speed);
}
