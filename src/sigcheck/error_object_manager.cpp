/*
 * Gives the modules of one process a shared error object manager, which they find through a marker
 * block on the process heap. Each module attaches when it is loaded: under a mutex named after the
 * process id it searches the heap for the marker, and creates the manager and marker only when
 * none is found. A reference count tracks the attachments, and the last detach frees the marker,
 * then the manager with its TLS index, mutex handle and records.
 */
#include "sigcheck/error_object_manager.h"

#include <new>

#include "platform/process_heap.h"
#include "platform/thread_identity.h"
#include "platform/thread_local_slot.h"
#include "sigcheck/wide_format.h"

namespace {

constexpr const char16_t* MUTEX_GUID = u"1830B7BD-F7A3-4c4d-989B-C004DE465EDE";

ErrorObjectManager* FindManagerOnHeap() {
  ErrorObjectManager* found = nullptr;
  platform::ProcessHeapWalk([&](void* block, std::size_t size) {
    // The size test comes before the block is read, so a smaller block is not read past its end.
    // Returning true goes on to the next block, and false ends the walk.
    if (size < sizeof(ErrorObjectMarker)) return true;
    const auto* marker = static_cast<const ErrorObjectMarker*>(block);
    if (marker->magic1 != ERROR_MARKER_MAGIC1 || marker->magic2 != ERROR_MARKER_MAGIC2) return true;
    found = marker->manager;
    return false;
  });
  return found;
}

ErrorObjectMarker* FindMarkerOf(ErrorObjectManager* manager) {
  ErrorObjectMarker* found = nullptr;
  platform::ProcessHeapWalk([&](void* block, std::size_t size) {
    if (size < sizeof(ErrorObjectMarker)) return true;
    auto* marker = static_cast<ErrorObjectMarker*>(block);
    // The manager pointer is compared as well, so a marker that names a different manager is
    // passed over.
    if (marker->magic1 != ERROR_MARKER_MAGIC1 || marker->magic2 != ERROR_MARKER_MAGIC2 ||
        marker->manager != manager) {
      return true;
    }
    found = marker;
    return false;
  });
  return found;
}

void FreeAllRecords(ErrorObjectManager* manager) {
  ThreadErrorRecord* record = manager->sentinel.next;
  // The list is a ring through the sentinel, which is part of the manager and must not be freed on
  // its own. next is fetched before the free, because the record cannot be read afterwards.
  while (record != nullptr && record != &manager->sentinel) {
    ThreadErrorRecord* next = record->next;
    platform::ProcessHeapFree(record);
    record = next;
  }
  manager->sentinel.next = &manager->sentinel;
  manager->sentinel.previous = &manager->sentinel;
}

void DestroyManager(ErrorObjectManager* manager) {
  if (manager->tlsIndex != platform::TLS_OUT_OF_INDEXES) platform::TlsFree(manager->tlsIndex);
  platform::CloseProcessMutex(manager->mutex);
  FreeAllRecords(manager);
  // The manager was built with placement new in heap memory, so its destructor is called by hand
  // before the block is returned.
  manager->~ErrorObjectManager();
  platform::ProcessHeapFree(manager);
}

// A new manager owning mutex, with its marker placed; null (and mutex untouched) on failure.
ErrorObjectManager* CreateManager(platform::HPROCESSMUTEX mutex) {
  void* memory = platform::ProcessHeapAlloc(sizeof(ErrorObjectManager));
  if (memory == nullptr) return nullptr;
  auto* manager = new (memory) ErrorObjectManager{};
  // Stays null until nothing more can fail, so that DestroyManager on the failure path does not
  // close the handle that still belongs to the caller.
  manager->mutex = nullptr;
  manager->sentinel.next = &manager->sentinel;
  manager->sentinel.previous = &manager->sentinel;
  manager->cursor = nullptr;
  manager->tlsIndex = platform::TlsAlloc();
  void* markerMemory = manager->tlsIndex == platform::TLS_OUT_OF_INDEXES
                           ? nullptr
                           : platform::ProcessHeapAlloc(sizeof(ErrorObjectMarker));
  if (markerMemory == nullptr) {
    DestroyManager(manager);
    return nullptr;
  }
  manager->mutex = mutex;
  auto* marker = static_cast<ErrorObjectMarker*>(markerMemory);
  marker->magic1 = ERROR_MARKER_MAGIC1;
  marker->magic2 = ERROR_MARKER_MAGIC2;
  marker->size = sizeof(ErrorObjectMarker);
  marker->manager = manager;
  return manager;
}

}  // namespace

std::u16string ErrorObjectMutexName() {
  // For process id 1234 the name is the GUID, a space and "1234", so modules of one process agree
  // on it and other running processes get a different one.
  return FormatWide(u"%s %u", MUTEX_GUID, static_cast<unsigned>(platform::GetCurrentProcessId()));
}

ErrorObjectManager* AttachErrorObjectManager() {
  bool existed = false;
  platform::HPROCESSMUTEX mutex = platform::CreateProcessMutex(ErrorObjectMutexName(), true, &existed);
  if (mutex == nullptr) return nullptr;
  // Only the creator owns the mutex from the start; a later opener has to wait for it. Search and
  // creation then run under ownership, so two modules loading together do not each create a
  // manager.
  if (existed) platform::WaitProcessMutex(mutex);
  ErrorObjectManager* manager = FindManagerOnHeap();
  const bool foundExisting = manager != nullptr;
  if (!foundExisting) manager = CreateManager(mutex);
  if (manager != nullptr) manager->referenceCount.fetch_add(1);
  platform::ReleaseProcessMutex(mutex);
  // The manager keeps the creator's handle; every other one goes.
  if (foundExisting || manager == nullptr) platform::CloseProcessMutex(mutex);
  return manager;
}

void DetachErrorObjectManager(ErrorObjectManager* manager) {
  if (manager == nullptr) return;
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last
  // attachment.
  if (manager->referenceCount.fetch_sub(1) != 1) return;
  ErrorObjectMarker* marker = FindMarkerOf(manager);
  // The marker goes first, so that a heap search no longer finds a manager that is being
  // destroyed. If the marker is missing or cannot be freed, the manager is left in place.
  if (marker != nullptr && platform::ProcessHeapFree(marker)) DestroyManager(manager);
}

std::uint32_t CountThreadErrorRecords(ErrorObjectManager* manager) {
  if (manager == nullptr) return 0;
  platform::WaitProcessMutex(manager->mutex);
  std::uint32_t count = 0;
  // Counting starts after the sentinel and stops on returning to it, so an empty list gives 0. The
  // mutex is held because other threads may change the list.
  for (ThreadErrorRecord* r = manager->sentinel.next; r != &manager->sentinel; r = r->next) ++count;
  platform::ReleaseProcessMutex(manager->mutex);
  return count;
}

namespace {

// Attaches when the module is loaded and detaches when it is unloaded or the process ends. Kept in
// an unnamed namespace so that every module carrying this library has its own attachment.
struct ModuleAttachment {
  ErrorObjectManager* manager = AttachErrorObjectManager();
  ~ModuleAttachment() { DetachErrorObjectManager(manager); }
};

// A function-local static is built on first use, so another static initialiser may ask for the
// manager before ATTACHED_AT_LOAD has been initialised.
ModuleAttachment& Attachment() {
  static ModuleAttachment attachment;
  return attachment;
}

// Initialising this constant forces the attachment at load time; the comma expression discards the
// reference and yields true.
[[maybe_unused]] const bool ATTACHED_AT_LOAD = (Attachment(), true);

}  // namespace

ErrorObjectManager* ModuleErrorObjectManager() { return Attachment().manager; }
