// The memory service on the local and global heaps. Global blocks are moveable, zero-filled and
// locked for their whole life; the handle is found again from the address when the block is freed.
#include "platform/heap.h"

#include "platform/win32/win32.h"

namespace drk::platform {

void* AllocateLocal(std::size_t size) {
  if (win32::AllocationShouldFail()) return nullptr;
  void* record = LocalAlloc(LPTR, size);
  if (record) win32::CountAllocation(1);
  return record;
}

void FreeLocal(void* record) {
  if (!record) return;
  LocalFree(record);
  win32::CountAllocation(-1);
}

void* AllocateBlock(std::size_t size) {
  if (win32::AllocationShouldFail()) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) {
    GlobalFree(handle);
    return nullptr;
  }
  win32::CountAllocation(1);
  return block;
}

void FreeBlock(void* block) {
  if (!block) return;
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
  win32::CountAllocation(-1);
}

}  // namespace drk::platform
