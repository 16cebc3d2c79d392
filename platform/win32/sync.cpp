// SPDX-License-Identifier: BSD-2-Clause
// The synchronisation service on critical sections and interlocked operations.
#include "platform/sync.h"

#include <new>

#include "platform/win32/win32.h"

namespace drk::platform {

// Keeps a critical section inside the lock's own 64 bytes, so it must fit there in size and
// alignment. The constructor must run before the first Enter, and the destructor only once no
// thread uses the lock.
static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8);

Lock::Lock() {
  InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
Lock::~Lock() {
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
// A critical section lets its owner enter again, and needs one Leave for each Enter; the
// std::mutex of the Linux build does not.
void Lock::Enter() {
  EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void Lock::Leave() {
  LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

void YieldThread() {
  SwitchToThread();
}

std::int32_t AtomicIncrement(std::int32_t* value) {
  return InterlockedIncrement(reinterpret_cast<volatile LONG*>(value));
}

std::int32_t AtomicDecrement(std::int32_t* value) {
  return InterlockedDecrement(reinterpret_cast<volatile LONG*>(value));
}

void* AtomicExchangePointer(void** target, void* value) {
  return InterlockedExchangePointer(target, value);
}

}  // namespace drk::platform
