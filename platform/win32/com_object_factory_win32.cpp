#include "platform/win32/com_object_factory_win32.h"

#include <atomic>

namespace platform::win32 {
namespace {

HRESULT CreateSystemObject(const std::u16string& progId, REFIID iid, void** object) {
  CLSID clsid{};
  const HRESULT found = ::CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId.c_str()), &clsid);
  if (FAILED(found)) return found;
  return ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
}

std::atomic<ComObjectFactory> currentFactory{nullptr};

}  // namespace

HRESULT CreateComObject(const std::u16string& progId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const ComObjectFactory factory = currentFactory.load();
  return factory != nullptr ? factory(progId, iid, object)
                            : CreateSystemObject(progId, iid, object);
}

ComObjectFactory SetComObjectFactory(ComObjectFactory factory) {
  return currentFactory.exchange(factory);
}

}  // namespace platform::win32
