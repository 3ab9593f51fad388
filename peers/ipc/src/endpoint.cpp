#include "endpoint.h"

#include <mutex>
#include <vector>

#include "failure.h"
#include "item_format.h"
#include "platform/message_loop.h"
#include "platform/window.h"

namespace ipc_detail {
namespace {

constexpr UINT WM_IPC_DELIVER = WM_APP + 0x1C0;
const std::u16string WINDOW_CLASS = u"NuvoGameIPC_MessageWindow";
// Messages handled per wake-up, so that the loop's other messages and timers get their turn.
constexpr int DELIVERY_BATCH = 256;

}  // namespace

std::shared_ptr<CEndpoint> CEndpoint::Create(unsigned int id, IIPCHandler* handler,
                                             const ChannelLimits& limits) {
  auto endpoint = std::make_shared<CEndpoint>(id, handler, limits);
  if (!endpoint->Open()) return nullptr;  // the destructor undoes the steps that were taken
  return endpoint;
}

CEndpoint::CEndpoint(unsigned int id, IIPCHandler* handler, const ChannelLimits& limits)
    : id(id), handler(handler), limits(limits), inbox([this] { Wake(); }, limits.maxInboxBytes) {}

CEndpoint::~CEndpoint() { Close(); }

bool CEndpoint::Open() {
  static std::once_flag classOnce;
  std::call_once(classOnce, [] { platform::RegisterClass(WINDOW_CLASS, &CEndpoint::WindowProc); });

  CListener listener;
  if (!claim.Claim(id, listener)) return false;

  HWND created =
      platform::CreateWindowEx(0, WINDOW_CLASS, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
  if (created == nullptr) return Fail("cannot create the message window of the endpoint");
  platform::SetWindowUserData(created, this);
  window = created;

  receiver = std::make_unique<CReceiver>(std::move(listener), inbox, limits);
  if (!receiver->Start()) return Fail("cannot start the receive thread of the endpoint");
  return true;
}

void CEndpoint::Close() {
  handler = nullptr;
  if (HWND old = window.exchange(nullptr)) {
    platform::SetWindowUserData(old, nullptr);
    platform::DestroyWindow(old);
  }
  inbox.Close();
  if (receiver) receiver->Stop();
  claim.Release();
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
  std::vector<std::shared_ptr<CInboundConnection>> replied;
  for (int n = 0; n < DELIVERY_BATCH; ++n) {
    Incoming message;
    if (handler == nullptr || !inbox.Pop(message)) break;
    CIPCData reply;
    try {
      reply = handler->OnReceive(message.frame.body);
    } catch (...) {
      // The handler's failure must not unwind through the message loop; the reply is empty.
      reply = CIPCData();
    }
    if (handler == nullptr) return;  // unregistered inside the handler: the receiver is gone
    if ((message.frame.flags & FLAG_WANTS_REPLY) != 0) {
      try {
        if (message.connection->QueueReply(message.frame.requestId, id, reply)) {
          replied.push_back(message.connection);
        }
      } catch (const std::bad_alloc&) {
        message.connection->Shutdown();
      }
    }
  }
  if (handler == nullptr) return;
  // The replies of the batch are written here as far as the sockets take them without waiting;
  // the receive thread, woken once, writes the rest and lets go of dropped connections.
  bool rest = false;
  for (auto& connection : replied) {
    rest |= connection->Replies().WriteNow(connection->Stream()) != COutbox::Written::ALL;
  }
  if (rest) receiver->Wake();
  if (!inbox.Empty()) Wake();
}

}  // namespace ipc_detail
