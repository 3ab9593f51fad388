// One IPC message: a sequence of typed items (8-bit string, UTF-16 string, raw bytes). Built with
// IPC::CWriter, read with IPC::CReader. A CIPCData is a value: copying it copies the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IPC {
class CReader;
class CWriter;
}  // namespace IPC

namespace ipc_detail {
struct CDataAccess;
}

class CIPCData {
 public:
  // An empty, writable message.
  CIPCData();
  // An empty message; the usual reply.
  CIPCData(std::nullptr_t);
  CIPCData(const CIPCData&);
  CIPCData(CIPCData&&) noexcept;
  CIPCData& operator=(const CIPCData&);
  CIPCData& operator=(CIPCData&&) noexcept;
  ~CIPCData();

  // The endpoint id of the process that sent this message; 0 when the sender had not registered
  // an endpoint, or when the message was built in this process.
  unsigned int GetSender() const { return sender; }

 private:
  friend class IPC::CReader;
  friend class IPC::CWriter;
  friend struct ipc_detail::CDataAccess;

  // The encoded items, exactly as they travel on the wire.
  std::vector<std::uint8_t> bytes;
  unsigned int sender = 0;
};
