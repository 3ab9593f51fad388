// A named mutex, held from creation until the object is destroyed or the process ends (the
// system releases it when the process dies, also after kill -9). Any thread.
// On Windows it is the kernel object of exactly the given name, so other programs can open it:
// a name without a prefix lives in the session's own namespace, which users of other sessions
// never reach (a process of another user in this session that made it first refuses us, and
// the mutex is then invalid). On POSIX systems it is a lock
// file in a folder private to the user, the name escaped so that it stays inside.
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
