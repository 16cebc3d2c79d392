// The processor: the identification instruction. DRKPLAY_DISABLE_SIMD=1 in the environment, read at
// every call, makes the processor count as one without the identification instruction, so that the
// plain routines are used everywhere.
#pragma once

#include <cstdint>

namespace drk::platform {

// True when the flags register lets its identification bit (bit 21) be toggled, that is, when the
// identification instruction exists. Always false on processors other than x86, and when
// DRKPLAY_DISABLE_SIMD is 1.
bool CanIdentifyProcessor();

// Runs the identification instruction for `function`: regs = EAX, EBX, ECX, EDX.
void IdentifyProcessor(std::uint32_t function, std::uint32_t regs[4]);

}  // namespace drk::platform
