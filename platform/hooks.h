// SPDX-License-Identifier: BSD-2-Clause
// What the tests' controls (platform/testing.h, defined in the library only the tests link,
// drkplay1_testing) steer in the platform layer: the countdown to a failing allocation, the count
// of live blocks and the receiver of message boxes. The shipped library holds this state, reads it
// and never sets it: unset, every allocation is tried and every message box shown.
#pragma once

#include <atomic>
#include <cstdint>

namespace drk::platform::hooks {

// Allocations still to pass before the failing one; negative when no failure is armed.
extern std::atomic<int> allocationsBeforeFailure;
// Successful allocations not yet freed (local and global).
extern std::atomic<long> liveAllocations;

using MessageBoxReceiver = void (*)(const char16_t* text, const char16_t* caption,
                                    std::uint32_t style);
extern std::atomic<MessageBoxReceiver> messageBoxReceiver;

// True when this allocation is the one the countdown makes fail. Taken down with a
// compare-exchange so that, with several threads allocating, exactly one allocation fails.
bool AllocationFails();

}  // namespace drk::platform::hooks
