#include "platform/process_heap.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// The platform library is loaded once per process, so this table is the process's one heap
// whichever module calls.
struct HeapTable {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> blocks;
};

HeapTable& Table() {
  // Never destroyed: modules may free their blocks from their own exit code, after this library's
  // statics would otherwise be gone.
  static HeapTable* table = new HeapTable;
  return *table;
}

}  // namespace

void* ProcessHeapAlloc(std::size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  HeapTable& table = Table();
  try {
    std::lock_guard<std::mutex> guard(table.lock);
    table.blocks.emplace(block, size);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  return block;
}

bool ProcessHeapFree(void* block) {
  if (block == nullptr) return true;
  HeapTable& table = Table();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.blocks.erase(block) == 0) return false;
  }
  std::free(block);
  return true;
}

void ProcessHeapWalk(const std::function<bool(void* block, std::size_t size)>& visit) {
  HeapTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (const auto& [block, size] : table.blocks) {
    if (!visit(block, size)) return;
  }
}

}  // namespace platform
