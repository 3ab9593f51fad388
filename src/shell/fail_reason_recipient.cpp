#include "shell/fail_reason_recipient.h"

#include <utility>

#include "ipc/ipc_channel.h"
#include "shell/down_process_wnd.h"

namespace {
std::uint32_t ClientEndpointOwner() {
  unsigned long owner = 0;
  if (!CIPCChannel::IsExist(ENDPOINT_CLIENT, &owner)) return 0;
  return static_cast<std::uint32_t>(owner);
}
}  // namespace

CFailReasonRecipient::CFailReasonRecipient() : ownerQuery(&ClientEndpointOwner) {}

CFailReasonRecipient::CFailReasonRecipient(OwnerQuery query) : ownerQuery(std::move(query)) {}

bool CFailReasonRecipient::IsWanted() const {
  if (wantedBy == 0) return false;
  return ownerQuery() == wantedBy;
}
