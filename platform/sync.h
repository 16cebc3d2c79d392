// SPDX-License-Identifier: BSD-2-Clause
// Synchronisation service: a lock (a critical section on Windows) and 32-bit atomic operations.
#pragma once

#include <cstdint>

namespace drk::platform {

// A process-wide lock; usable from static storage (constructed at library load).
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Enter();
  void Leave();

 private:
  alignas(8) unsigned char storage_[64];
};

class LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

// Gives the rest of the calling thread's time slice to other threads that are ready to run.
void YieldThread();

// Atomic increment and decrement answer the new value; exchange answers the old one.
std::int32_t AtomicIncrement(std::int32_t* value);
std::int32_t AtomicDecrement(std::int32_t* value);
void* AtomicExchangePointer(void** target, void* value);

}  // namespace drk::platform
