// SPDX-License-Identifier: BSD-2-Clause
// The memory service on the local and global heaps. Global blocks are moveable, zero-filled and
// locked for their whole life; the handle is found again from the address when the block is freed.
#include "platform/heap.h"

#include "platform/hooks.h"

#include "platform/win32/win32.h"

namespace drk::platform {

void* AllocateLocal(std::size_t size) {
  if (hooks::AllocationFails()) return nullptr;
  void* record = LocalAlloc(LPTR, size);
  if (record) hooks::liveAllocations.fetch_add(1);
  return record;
}

void FreeLocal(void* record) {
  if (!record) return;
  LocalFree(record);
  hooks::liveAllocations.fetch_sub(1);
}

void* AllocateBlock(std::size_t size) {
  if (hooks::AllocationFails()) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) {
    GlobalFree(handle);
    return nullptr;
  }
  hooks::liveAllocations.fetch_add(1);
  return block;
}

void FreeBlock(void* block) {
  if (!block) return;
  HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
  hooks::liveAllocations.fetch_sub(1);
}

}  // namespace drk::platform
