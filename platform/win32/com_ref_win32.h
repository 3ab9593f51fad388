// Owning COM values: an interface pointer released with its owner, and a BSTR freed with its
// owner.
#pragma once

#include <string>

#include "platform/win32/com_api_win32.h"

namespace platform::win32 {

template <class T>
class CComRef {
 public:
  CComRef() = default;
  ~CComRef() { Reset(); }
  CComRef(const CComRef&) = delete;
  CComRef& operator=(const CComRef&) = delete;

  T* Get() const { return object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
  // For an out parameter; whatever was held is released first.
  T** Receive() {
    Reset();
    return &object;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  void Reset() {
    if (object != nullptr) object->Release();
    object = nullptr;
  }

 private:
  T* object = nullptr;
};

class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(const std::u16string& text)
      : text(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                 static_cast<UINT>(text.size()))) {}
  ~CBstr() { ::SysFreeString(text); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;

  BSTR Get() const { return text; }
  BSTR* Receive() {
    ::SysFreeString(text);
    text = nullptr;
    return &text;
  }
  std::u16string ToString() const {
    return text == nullptr ? std::u16string()
                           : std::u16string(reinterpret_cast<const char16_t*>(text),
                                            ::SysStringLen(text));
  }

 private:
  BSTR text = nullptr;
};

}  // namespace platform::win32
