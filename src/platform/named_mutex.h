// A named mutex private to the current user, held from creation until the object is destroyed
// or the process ends (the system releases it when the process dies, also after kill -9).
// Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

class NUVO_PLATFORM_API CNamedMutex {
 public:
  // Creates or opens the mutex. Afterwards GetLastError() is ERROR_ALREADY_EXISTS when another
  // holder had it first (as CreateMutexW with initial owner TRUE reports), ERROR_SUCCESS when
  // this object now owns it, or another code when it could not be made (IsValid() is then false).
  explicit CNamedMutex(const std::u16string& name);
  ~CNamedMutex();
  CNamedMutex(const CNamedMutex&) = delete;
  CNamedMutex& operator=(const CNamedMutex&) = delete;

  bool IsValid() const;
  bool AlreadyExisted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace platform
