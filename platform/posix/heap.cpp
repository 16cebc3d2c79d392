// The Linux heaps: both the local and the global heap are the C heap, zero-filled. Every allocation
// passes the failure hook of the test controls, which counts local and global allocations alike,
// and a counter of live blocks lets tests see that every block is freed.
#include <atomic>
#include <cstdlib>

#include "platform/heap.h"
#include "platform/testing.h"

namespace drk::platform {

namespace {

// Allocations still to pass before the failing one; negative when no failure is armed.
constinit std::atomic<int> allocationsBeforeFailure{-1};
constinit std::atomic<long> liveAllocations{0};

// True when this allocation is the one the hook makes fail. The countdown is taken down with a
// compare-exchange so that, with several threads allocating, exactly one allocation fails.
bool AllocationFails() {
  int remaining = allocationsBeforeFailure.load(std::memory_order_relaxed);
  while (remaining >= 0) {
    if (allocationsBeforeFailure.compare_exchange_weak(remaining, remaining - 1,
                                                       std::memory_order_relaxed)) {
      return remaining == 0;
    }
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (AllocationFails()) return nullptr;
  // A request of 0 bytes still gets a block of its own, as on the platform's heaps.
  void* block = std::calloc(1, size != 0 ? size : 1);
  if (block != nullptr) liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  liveAllocations.fetch_sub(1, std::memory_order_relaxed);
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

namespace testing {

void FailAllocationAfter(int n) {
  allocationsBeforeFailure.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

long LiveAllocations() {
  return liveAllocations.load(std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace drk::platform
