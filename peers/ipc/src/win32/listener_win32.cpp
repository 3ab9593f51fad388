#include "listener.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipe_names.h"
#include "pipe_transport.h"
#include "wait_set.h"

namespace ipc_detail {
namespace {
// Instances that listen at once: a burst of clients seldom finds them all taken.
constexpr std::size_t LISTENING_INSTANCES = 4;
constexpr DWORD PIPE_BUFFER = 64 * 1024;
}  // namespace

// One instance of the pipe and its overlapped connect.
struct CPipeInstance {
  CUniqueHandle pipe;
  CUniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool pending = false;    // ConnectNamedPipe under way
  bool connected = false;  // a client is there

  ~CPipeInstance() {
    if (!pending) return;
    ::CancelIoEx(pipe.Get(), &overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe.Get(), &overlapped, &ignored, TRUE);
  }

  // Whether a client has connected; a connect that failed listens again.
  bool Collect() {
    if (pending && HasOverlappedIoCompleted(&overlapped)) {
      DWORD ignored = 0;
      pending = false;
      connected = ::GetOverlappedResult(pipe.Get(), &overlapped, &ignored, FALSE) != FALSE;
    }
    return connected;
  }
};

class CPipeListener {
 public:
  CPipeListener(std::wstring pipeName, CUniqueHandle firstInstance);

  bool Start(CWaitSet& waitSet);
  AcceptResult Accept(CStream& stream);
  // Disconnects the client that could not be taken and listens again.
  void Shed();
  bool ConnectionWaiting();
  void Close();

 private:
  bool AddInstance();
  bool Listen(CPipeInstance& instance);

  std::wstring pipeName;
  CPrivateSecurity security;
  CWaitSet* waitSet = nullptr;
  std::vector<std::unique_ptr<CPipeInstance>> instances;  // on the heap: OVERLAPPED records
};

CUniqueHandle MakePipeInstance(const std::wstring& name, SECURITY_ATTRIBUTES* security,
                               bool first) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  // A squatter's instance makes the first one fail (Wine ignores this; the claim's mutex
  // keeps out a second registrant of this user there).
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  DWORD pipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  return CUniqueHandle(::CreateNamedPipeW(name.c_str(), openMode, pipeMode,
                                          PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0,
                                          security));
}

CPipeListener::CPipeListener(std::wstring pipeName, CUniqueHandle firstInstance)
    : pipeName(std::move(pipeName)) {
  auto instance = std::make_unique<CPipeInstance>();
  instance->pipe = std::move(firstInstance);
  instances.push_back(std::move(instance));
}

bool CPipeListener::Start(CWaitSet& set) {
  waitSet = &set;
  if (!security.Make() || instances.empty() || !TieToPort(*waitSet, instances[0]->pipe.Get()) ||
      !Listen(*instances[0])) {
    return false;
  }
  while (instances.size() < LISTENING_INSTANCES && AddInstance()) {
  }
  return true;
}

bool CPipeListener::AddInstance() {
  auto instance = std::make_unique<CPipeInstance>();
  instance->pipe = MakePipeInstance(pipeName, security.Attributes(), false);
  if (!instance->pipe.Valid() || !instance->event.Valid() ||
      !TieToPort(*waitSet, instance->pipe.Get()) || !Listen(*instance)) {
    return false;
  }
  instances.push_back(std::move(instance));
  return true;
}

bool CPipeListener::Listen(CPipeInstance& instance) {
  for (;;) {
    instance.overlapped = OVERLAPPED{};
    instance.overlapped.hEvent = instance.event.Get();
    instance.connected = false;
    if (::ConnectNamedPipe(instance.pipe.Get(), &instance.overlapped)) {
      instance.connected = true;
    } else {
      switch (::GetLastError()) {
        case ERROR_IO_PENDING:
          instance.pending = true;
          return true;
        case ERROR_PIPE_CONNECTED:
          instance.connected = true;
          break;
        case ERROR_NO_DATA:  // a client came and went before the connect: listen again
          ::DisconnectNamedPipe(instance.pipe.Get());
          continue;
        default:
          return false;
      }
    }
    // No packet comes for a client that connected before the connect call.
    waitSet->Signal();
    return true;
  }
}

AcceptResult CPipeListener::Accept(CStream& stream) {
  if (waitSet == nullptr) return AcceptResult::NONE;
  while (instances.size() < LISTENING_INSTANCES && AddInstance()) {
  }
  for (std::size_t i = 0; i < instances.size(); ++i) {
    if (!instances[i]->Collect()) {
      if (!instances[i]->pending && !Listen(*instances[i])) {
        instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(i));
        --i;
      }
      continue;
    }
    // Every instance may be taken: the one handed out gets a successor that listens.
    if (!AddInstance() && instances.size() == 1) return AcceptResult::SHORT_OF_RESOURCES;
    stream = PipeStream(std::move(instances[i]->pipe), true);
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(i));
    return AcceptResult::ACCEPTED;
  }
  return AcceptResult::NONE;
}

void CPipeListener::Shed() {
  for (auto& instance : instances) {
    if (!instance->connected) continue;
    ::DisconnectNamedPipe(instance->pipe.Get());
    Listen(*instance);
  }
}

bool CPipeListener::ConnectionWaiting() {
  for (auto& instance : instances) {
    if (instance->Collect()) return true;
  }
  return false;
}

void CPipeListener::Close() { instances.clear(); }

CListener PipeListener(std::wstring pipeName, CUniqueHandle firstInstance) {
  return CListener(std::make_unique<CPipeListener>(std::move(pipeName), std::move(firstInstance)));
}

bool ConnectionWaiting(CListener& listener) {
  return listener.Handle() && listener.Handle()->ConnectionWaiting();
}

CListener::CListener() = default;
CListener::CListener(ListenerHandle handle) : handle(std::move(handle)) {}
CListener::CListener(CListener&&) noexcept = default;
CListener& CListener::operator=(CListener&&) noexcept = default;
CListener::~CListener() = default;

bool CListener::Start(CWaitSet& waitSet) { return handle && handle->Start(waitSet); }

AcceptResult CListener::Accept(CStream& stream) {
  return handle ? handle->Accept(stream) : AcceptResult::NONE;
}

void CListener::Shed() {
  if (handle) handle->Shed();
}

void CListener::Close() {
  if (handle) handle->Close();
}

}  // namespace ipc_detail
