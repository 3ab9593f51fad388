#include "platform/process_mutex.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

struct HPROCESSMUTEX__ {
  std::u16string name;
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  unsigned depth = 0;
  unsigned handles = 0;
};

namespace {

struct MutexTable {
  std::mutex lock;
  std::map<std::u16string, HPROCESSMUTEX__*> byName;
};

MutexTable& Table() {
  static MutexTable* table = new MutexTable;
  return *table;
}

}  // namespace

HPROCESSMUTEX CreateProcessMutex(const std::u16string& name, bool initialOwner,
                                 bool* alreadyExisted) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.byName.find(name);
  if (found != table.byName.end()) {
    std::lock_guard<std::mutex> own(found->second->lock);
    ++found->second->handles;
    if (alreadyExisted != nullptr) *alreadyExisted = true;
    return found->second;
  }
  try {
    auto mutex = std::make_unique<HPROCESSMUTEX__>();
    mutex->name = name;
    mutex->handles = 1;
    if (initialOwner) {
      mutex->owner = std::this_thread::get_id();
      mutex->depth = 1;
    }
    table.byName.emplace(name, mutex.get());
    if (alreadyExisted != nullptr) *alreadyExisted = false;
    return mutex.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void WaitProcessMutex(HPROCESSMUTEX mutex) {
  if (mutex == nullptr) return;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> own(mutex->lock);
  if (mutex->depth > 0 && mutex->owner == self) {
    ++mutex->depth;
    return;
  }
  mutex->released.wait(own, [&] { return mutex->depth == 0; });
  mutex->owner = self;
  mutex->depth = 1;
}

bool ReleaseProcessMutex(HPROCESSMUTEX mutex) {
  if (mutex == nullptr) return false;
  std::lock_guard<std::mutex> own(mutex->lock);
  if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) return false;
  if (--mutex->depth == 0) {
    mutex->owner = std::thread::id();
    mutex->released.notify_one();
  }
  return true;
}

void CloseProcessMutex(HPROCESSMUTEX mutex) {
  if (mutex == nullptr) return;
  MutexTable& table = Table();
  std::unique_ptr<HPROCESSMUTEX__> last;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    std::lock_guard<std::mutex> own(mutex->lock);
    if (--mutex->handles > 0) return;
    table.byName.erase(mutex->name);
    last.reset(mutex);
  }
}

}  // namespace platform
