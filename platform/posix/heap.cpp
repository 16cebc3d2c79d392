// SPDX-License-Identifier: BSD-2-Clause
// The Linux heaps: both the local and the global heap are the C heap, zero-filled. Every allocation
// passes the countdown of the tests' failure control, which counts local and global allocations
// alike, and a counter of live blocks lets tests see that every block is freed.
#include <atomic>
#include <cstdlib>

#include "platform/heap.h"
#include "platform/hooks.h"

namespace drk::platform {

namespace {

void* Allocate(std::size_t size) {
  if (hooks::AllocationFails()) return nullptr;
  // A request of 0 bytes still gets a block of its own, as on the platform's heaps.
  void* block = std::calloc(1, size != 0 ? size : 1);
  if (block != nullptr) hooks::liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  hooks::liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* AllocateLocal(std::size_t size) {
  return Allocate(size);
}
void FreeLocal(void* record) {
  Release(record);
}
void* AllocateBlock(std::size_t size) {
  return Allocate(size);
}
void FreeBlock(void* block) {
  Release(block);
}

}  // namespace drk::platform
