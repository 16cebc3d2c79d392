// SPDX-License-Identifier: BSD-2-Clause
// The Linux lock and atomics: a std::mutex built inside the lock's storage, and the compiler's
// atomic builtins with sequentially consistent order, as the platform's interlocked calls have.
#include <sched.h>

#include <mutex>
#include <new>

#include "platform/sync.h"

namespace drk::platform {

namespace {

std::mutex& MutexIn(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

Lock::Lock() {
  static_assert(sizeof(std::mutex) <= sizeof(storage_), "the lock's storage is too small");
  static_assert(alignof(std::mutex) <= 8, "the lock's storage is not aligned enough");
  new (storage_) std::mutex();
}

Lock::~Lock() {
  MutexIn(storage_).~mutex();
}

void Lock::Enter() {
  MutexIn(storage_).lock();
}
void Lock::Leave() {
  MutexIn(storage_).unlock();
}

void YieldThread() {
  sched_yield();
}

std::int32_t AtomicIncrement(std::int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

std::int32_t AtomicDecrement(std::int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

void* AtomicExchangePointer(void** target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

}  // namespace drk::platform
