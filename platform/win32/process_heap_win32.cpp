// The Win32 process heap itself, so that every module of the process, whatever its runtime,
// finds the same blocks.
#include "platform/process_heap.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Unlocks the heap however the walk ends.
class CHeapLock {
 public:
  explicit CHeapLock(HANDLE heap) : heap(heap), locked(::HeapLock(heap) != FALSE) {}
  ~CHeapLock() {
    if (locked) ::HeapUnlock(heap);
  }
  CHeapLock(const CHeapLock&) = delete;
  CHeapLock& operator=(const CHeapLock&) = delete;
  bool IsLocked() const { return locked; }

 private:
  HANDLE heap;
  bool locked;
};

constexpr WORD NOT_A_PLAIN_BLOCK = PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE |
                                   PROCESS_HEAP_ENTRY_MOVEABLE | PROCESS_HEAP_ENTRY_DDESHARE;

}  // namespace

void* ProcessHeapAlloc(std::size_t size) {
  return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
}

bool ProcessHeapFree(void* block) {
  if (block == nullptr) return true;
  HANDLE heap = ::GetProcessHeap();
  // HeapFree of a pointer that is no block would corrupt the heap.
  if (!::HeapValidate(heap, 0, block)) return false;
  return ::HeapFree(heap, 0, block) != FALSE;
}

void ProcessHeapWalk(const std::function<bool(void* block, std::size_t size)>& visit) {
  HANDLE heap = ::GetProcessHeap();
  CHeapLock lock(heap);
  if (!lock.IsLocked()) return;
  PROCESS_HEAP_ENTRY entry{};
  while (::HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) == 0 || (entry.wFlags & NOT_A_PLAIN_BLOCK) != 0) {
      continue;
    }
    if (!visit(entry.lpData, entry.cbData)) return;
  }
}

}  // namespace platform
