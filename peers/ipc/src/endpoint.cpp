#include "endpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include "endpoint_dir.h"
#include "item_format.h"
#include "platform/message_loop.h"
#include "platform/window.h"
#include "socket_io.h"

namespace ipc_detail {
namespace {

constexpr UINT WM_IPC_DELIVER = WM_APP + 0x1C0;
const std::u16string WINDOW_CLASS = u"NuvoGameIPC_MessageWindow";
// Messages handled per wake-up, so that the loop's other messages and timers get their turn.
constexpr int DELIVERY_BATCH = 256;
constexpr std::size_t MAX_QUEUED_BYTES = 32u * 1024u * 1024u;

}  // namespace

std::shared_ptr<CEndpoint> CEndpoint::Create(unsigned int id, IIPCHandler* handler) {
  auto endpoint = std::make_shared<CEndpoint>(id, handler);
  if (!endpoint->Open()) return nullptr;  // the destructor undoes the steps that were taken
  return endpoint;
}

CEndpoint::CEndpoint(unsigned int id, IIPCHandler* handler)
    : id(id), handler(handler), inbox([this] { Wake(); }, MAX_QUEUED_BYTES) {}

CEndpoint::~CEndpoint() { Close(); }

bool CEndpoint::Open() {
  static std::once_flag classOnce;
  std::call_once(classOnce, [] { platform::RegisterClass(WINDOW_CLASS, &CEndpoint::WindowProc); });

  std::string dir;
  if (!GetEndpointDir(true, dir)) return false;
  lockFd.Reset(::open(LockPath(dir, id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lockFd.Valid() || ::flock(lockFd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Holding the lock, any socket file left here is a dead registrant's.
  std::string path = SocketPath(dir, id);
  ::unlink(path.c_str());
  CUniqueFd listener;
  if (!ListenEndpoint(path, listener)) return false;
  socketPath = path;

  HWND created =
      platform::CreateWindowEx(0, WINDOW_CLASS, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
  if (created == nullptr) return false;
  platform::SetWindowUserData(created, this);
  window = created;

  receiver = std::make_unique<CReceiver>(std::move(listener), inbox);
  return receiver->Start();
}

void CEndpoint::Close() {
  handler = nullptr;
  if (HWND old = window.exchange(nullptr)) {
    platform::SetWindowUserData(old, nullptr);
    platform::DestroyWindow(old);
  }
  inbox.Close();
  if (receiver) receiver->Stop();
  if (!socketPath.empty()) {
    ::unlink(socketPath.c_str());  // still under the lock, so it is ours
    socketPath.clear();
  }
  // The lock file stays: removing it could let two registrants lock different files.
  lockFd.Reset();
}

void CEndpoint::Wake() {
  HWND target = window;
  if (target != nullptr) platform::PostMessage(target, WM_IPC_DELIVER, 0, 0);
}

LRESULT CALLBACK CEndpoint::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_IPC_DELIVER) return platform::DefWindowProc(window, message, wParam, lParam);
  auto* endpoint = static_cast<CEndpoint*>(platform::GetWindowUserData(window));
  if (endpoint != nullptr) endpoint->Deliver();
  return 0;
}

void CEndpoint::Deliver() {
  // The handler may unregister, which may release the channel's hold on this object.
  auto self = shared_from_this();
  for (int n = 0; n < DELIVERY_BATCH; ++n) {
    Incoming message;
    if (handler == nullptr || !inbox.Pop(message)) return;
    CIPCData reply;
    try {
      reply = handler->OnReceive(message.frame.body);
    } catch (...) {
      // The handler's failure must not unwind through the message loop; the reply is empty.
      reply = CIPCData();
    }
    if (handler == nullptr) return;
    if ((message.frame.flags & FLAG_WANTS_REPLY) != 0) {
      try {
        message.connection->SendReply(
            EncodeFrame(FLAG_IS_REPLY, message.frame.requestId, id, reply));
      } catch (const std::bad_alloc&) {
        message.connection->Shutdown();
      }
    }
  }
  if (!inbox.Empty()) Wake();
}

}  // namespace ipc_detail
