// Which client hears why a task failed. "IPC_ProcessHost_OnDownTaskFailReason" is an addition
// to the status reports on endpoint 1, and a client that knows only the reports would read its
// second item as a report's JSON; so the reasons go only to a client that asked for them
// ("IPC_Process_OnDownWantFailReason" with its process id), and only while that process still
// holds endpoint 1. A client that takes endpoint 1 after it, in the same worker run, hears no
// reason until it asks itself.
#pragma once

#include <cstdint>
#include <functional>

class CFailReasonRecipient {
 public:
  // The process that holds endpoint 1: its id, or 0 when there is none or the system cannot
  // tell which.
  using OwnerQuery = std::function<std::uint32_t()>;

  // Asks the IPC library who holds endpoint 1.
  CFailReasonRecipient();
  explicit CFailReasonRecipient(OwnerQuery ownerQuery);

  // The request of the client with that process id; the latest request counts.
  void Want(std::uint32_t clientProcess) { wantedBy = clientProcess; }
  // Whether the process that holds endpoint 1 now is the one that asked. An owner the system
  // cannot name gets no reason: a lost reason costs a line of text, a stray one a misread report.
  bool IsWanted() const;

 private:
  OwnerQuery ownerQuery;
  std::uint32_t wantedBy = 0;
};
