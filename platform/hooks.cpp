// SPDX-License-Identifier: BSD-2-Clause
#include "platform/hooks.h"

namespace drk::platform::hooks {

// Constant initialisation makes these usable before any dynamic initialiser has run.
constinit std::atomic<int> allocationsBeforeFailure{-1};
constinit std::atomic<long> liveAllocations{0};
constinit std::atomic<MessageBoxReceiver> messageBoxReceiver{nullptr};

bool AllocationFails() {
  int remaining = allocationsBeforeFailure.load(std::memory_order_relaxed);
  // Armed with 2, successive calls see 2, 1 and 0: two pass, the third fails and leaves -1, which
  // disarms the countdown.
  while (remaining >= 0) {
    // A failed exchange reloads `remaining`, so the loop retests the current value.
    if (allocationsBeforeFailure.compare_exchange_weak(remaining, remaining - 1,
                                                       std::memory_order_relaxed)) {
      return remaining == 0;
    }
  }
  return false;
}

}  // namespace drk::platform::hooks
