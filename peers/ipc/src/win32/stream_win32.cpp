#include "stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pipe_transport.h"
#include "user_sid.h"

namespace ipc_detail {
namespace {
// The SDK's macro is taken back by the seam, which declares it in a header of its own.
constexpr DWORD OPERATION_ABORTED = 995;
constexpr std::size_t READ_CHUNK = 64 * 1024;
// Taken into the stream's buffer per write; the pipe holds its own 64 KiB beyond that.
constexpr std::size_t WRITE_CHUNK = 256 * 1024;

CUniqueHandle ManualResetEvent() {
  return CUniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace

class CPipeStream {
 public:
  CPipeStream(CUniqueHandle pipe, bool serverEnd)
      : pipe(std::move(pipe)), serverEnd(serverEnd),
        readEvent(ManualResetEvent()), writeEvent(ManualResetEvent()) {
    readOverlapped.hEvent = readEvent.Get();
    writeOverlapped.hEvent = writeEvent.Get();
  }

  ~CPipeStream() {
    if (!pipe.Valid()) return;
    if (readPending || writePending) ::CancelIoEx(pipe.Get(), nullptr);
    DWORD ignored = 0;
    if (readPending) ::GetOverlappedResult(pipe.Get(), &readOverlapped, &ignored, TRUE);
    if (writePending) ::GetOverlappedResult(pipe.Get(), &writeOverlapped, &ignored, TRUE);
  }

  // Under readMutex: turns a finished read into buffered bytes, or a failure.
  void CollectRead() {
    if (!readPending || !HasOverlappedIoCompleted(&readOverlapped)) return;
    DWORD n = 0;
    readPending = false;
    if (!::GetOverlappedResult(pipe.Get(), &readOverlapped, &n, FALSE)) {
      // Wine cancels I/O when the thread that started it ends; only our own cancel is an end.
      if (::GetLastError() == OPERATION_ABORTED && !shut) return;
      readFailed = true;
      return;
    }
    readStart = 0;
    readEnd = n;
  }

  // Under readMutex: a read outstanding whenever nothing is buffered.
  void EnsureRead() {
    CollectRead();
    if (readPending || readFailed || readStart < readEnd) return;
    if (shut) {
      readFailed = true;
      return;
    }
    readBuffer.resize(READ_CHUNK);
    readOverlapped.Internal = 0;
    readOverlapped.InternalHigh = 0;
    readOverlapped.Offset = 0;
    readOverlapped.OffsetHigh = 0;
    if (::ReadFile(pipe.Get(), readBuffer.data(), static_cast<DWORD>(readBuffer.size()), nullptr,
                   &readOverlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      readPending = true;  // one that finished at once is collected like any other
      CollectRead();
    } else {
      readFailed = true;
    }
  }

  // Under writeMutex: whether the background write is done; the rest of a short one goes out.
  bool CollectWrite() {
    if (!writePending) return true;
    if (!HasOverlappedIoCompleted(&writeOverlapped)) return false;
    DWORD n = 0;
    writePending = false;
    if (!::GetOverlappedResult(pipe.Get(), &writeOverlapped, &n, FALSE)) {
      // Wine cancels I/O when the thread that started it ends: the rest is written again.
      if (::GetLastError() != OPERATION_ABORTED || shut) {
        writeFailed = true;
        return true;
      }
    }
    writeDone += n;
    if (writeDone < writeSize) return !IssueWrite();
    return true;
  }

  // Under writeMutex: writes writeBuffer from writeDone on. False when the pipe is broken.
  bool IssueWrite() {
    writeOverlapped.Internal = 0;
    writeOverlapped.InternalHigh = 0;
    writeOverlapped.Offset = 0;
    writeOverlapped.OffsetHigh = 0;
    if (::WriteFile(pipe.Get(), writeBuffer.data() + writeDone,
                    static_cast<DWORD>(writeSize - writeDone), nullptr, &writeOverlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      writePending = true;
      return true;
    }
    writeFailed = true;
    return false;
  }

  CUniqueHandle pipe;
  const bool serverEnd;
  std::atomic<bool> shut{false};

  std::mutex readMutex;
  CUniqueHandle readEvent;
  OVERLAPPED readOverlapped{};
  bool readPending = false;
  bool readFailed = false;
  std::vector<std::uint8_t> readBuffer;
  std::size_t readStart = 0;
  std::size_t readEnd = 0;

  std::mutex writeMutex;
  CUniqueHandle writeEvent;
  OVERLAPPED writeOverlapped{};
  bool writePending = false;
  bool writeFailed = false;
  std::vector<std::uint8_t> writeBuffer;
  std::size_t writeSize = 0;
  std::size_t writeDone = 0;
};

CStream::CStream() = default;
CStream::CStream(StreamHandle handle) : handle(std::move(handle)) {}
CStream::CStream(CStream&&) noexcept = default;
CStream& CStream::operator=(CStream&&) noexcept = default;
CStream::~CStream() = default;

CStream PipeStream(CUniqueHandle pipe, bool serverEnd) {
  return CStream(std::make_unique<CPipeStream>(std::move(pipe), serverEnd));
}

bool CStream::Valid() const { return handle && handle->pipe.Valid(); }

IoStatus CStream::Receive(void* buffer, std::size_t size, std::size_t& received) {
  std::lock_guard lock(handle->readMutex);
  handle->EnsureRead();
  if (handle->readStart < handle->readEnd) {
    std::size_t n = std::min(size, handle->readEnd - handle->readStart);
    std::memcpy(buffer, handle->readBuffer.data() + handle->readStart, n);
    handle->readStart += n;
    received = n;
    handle->EnsureRead();  // the next read runs while the caller works on these bytes
    return IoStatus::DONE;
  }
  if (handle->readFailed) return IoStatus::CLOSED;
  return IoStatus::WOULD_BLOCK;
}

IoResult CStream::WaitReadable(Clock::time_point deadline) {
  for (;;) {
    {
      std::lock_guard lock(handle->readMutex);
      handle->EnsureRead();
      if (handle->readStart < handle->readEnd || handle->readFailed) return IoResult::DONE;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    DWORD timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 60000));
    DWORD waited = ::WaitForSingleObject(handle->readEvent.Get(), timeout);
    if (waited == WAIT_FAILED) return IoResult::BROKEN;
    if (waited == WAIT_TIMEOUT && Clock::now() >= deadline) return IoResult::TIMEOUT;
  }
}

bool CStream::PeerGone() {
  std::lock_guard lock(handle->readMutex);
  handle->CollectRead();
  if (handle->readFailed || handle->shut) return true;
  // Bytes not yet taken leave no read outstanding to fail; the pipe itself says.
  DWORD available = 0;
  return !::PeekNamedPipe(handle->pipe.Get(), nullptr, 0, nullptr, &available, nullptr);
}

bool CStream::PeerIsSameUser(unsigned long* peerPid) const {
  ULONG pid = 0;
  BOOL known = handle->serverEnd ? ::GetNamedPipeClientProcessId(handle->pipe.Get(), &pid)
                                : ::GetNamedPipeServerProcessId(handle->pipe.Get(), &pid);
  if (peerPid != nullptr) *peerPid = pid;
  return known && ProcessRunsAs(pid, OwnUserSid().data());
}

bool CStream::Drained() {
  std::lock_guard lock(handle->writeMutex);
  return handle->CollectWrite();
}

void CStream::Shutdown() {
  if (!handle || handle->shut.exchange(true)) return;
  ::CancelIoEx(handle->pipe.Get(), nullptr);
  // The client end has no half-close: its peer sees the end when the handle is closed.
  if (handle->serverEnd) ::DisconnectNamedPipe(handle->pipe.Get());
}

bool ReadyNow(CStream& stream, bool forReading, bool forWriting) {
  CPipeStream& state = *stream.Handle();
  {
    std::lock_guard lock(state.readMutex);
    state.EnsureRead();
    if (state.readFailed) return true;
    if (forReading && state.readStart < state.readEnd) return true;
  }
  if (!forWriting) return false;
  std::lock_guard lock(state.writeMutex);
  return state.CollectWrite();
}

bool ReadFailed(CStream& stream) {
  CPipeStream& state = *stream.Handle();
  std::lock_guard lock(state.readMutex);
  state.CollectRead();
  return state.readFailed;
}

IoStatus SendSome(CStream& stream, const std::uint8_t* data, std::size_t size,
                  std::size_t& sent) {
  CPipeStream& state = *stream.Handle();
  std::lock_guard lock(state.writeMutex);
  if (!state.CollectWrite()) return IoStatus::WOULD_BLOCK;
  if (state.writeFailed || state.shut) return IoStatus::CLOSED;
  std::size_t take = std::min(size, WRITE_CHUNK);
  state.writeBuffer.assign(data, data + take);
  state.writeSize = take;
  state.writeDone = 0;
  if (!state.IssueWrite()) return IoStatus::CLOSED;
  sent = take;
  return IoStatus::DONE;
}

}  // namespace ipc_detail
