#include "relay_service/relay_item.h"

#include <utility>

std::uint32_t CRelayItemNormal::GetSpeed() const {
  return state.load() == RIS_RUNNING ? infoSpeed.load() : 0;
}

void CRelayItemNormal::PublishInfo() {
  infoTotalSize.store(info.totalSize);
  infoReceived.store(info.received);
  infoSpeed.store(info.speed);
}

std::u16string CRelayItemNormal::GetFailReason() const {
  std::lock_guard<std::mutex> lock(reasonLock);
  return failReason;
}

void CRelayItemNormal::SetFailReason(std::u16string reason) {
  std::lock_guard<std::mutex> lock(reasonLock);
  failReason = std::move(reason);
}
