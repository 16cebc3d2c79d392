// SPDX-License-Identifier: BSD-2-Clause
// The processor: the identification instruction, and the instruction-set level the kernels run at.
// DRKPLAY_DISABLE_SIMD=1 in the environment, read at every call, makes the processor count as one
// without the identification instruction (the codec's MMX flag is then 0). The level is detected
// once per process and capped by the environment: DRKPLAY_CPU=c|sse2|ssse3|avx2|avx512 caps it at
// that level, DRKPLAY_DISABLE_SIMD=1 caps it at C. A level changes speed only, never a byte.
#pragma once

#include <cstdint>

namespace drk::platform {

// True when the flags register lets its identification bit (bit 21) be toggled, that is, when the
// identification instruction exists. Always false on processors other than x86, and when
// DRKPLAY_DISABLE_SIMD is 1.
bool CanIdentifyProcessor();

// Runs the identification instruction for `function`: regs = EAX, EBX, ECX, EDX.
void IdentifyProcessor(std::uint32_t function, std::uint32_t regs[4]);

// Instruction-set levels, each including the ones below it. kAvx2 also needs the operating system
// to save the AVX state; kAvx512 (AVX-512 F, BW and VL) the AVX-512 state too (the mask registers
// and all 512 bits of the 32 vector registers).
enum class CpuLevel : std::uint32_t { kC = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };
inline constexpr std::uint32_t kCpuLevelCount = 5;

// "c", "sse2", "ssse3", "avx2", "avx512".
const char* CpuLevelName(CpuLevel level);

// The highest level this processor and operating system support; the environment plays no part.
// Detected at the first call; later calls answer the same.
CpuLevel DetectedCpuLevel();

// `detected` capped by the values of DRKPLAY_CPU and DRKPLAY_DISABLE_SIMD (either may be null, as
// when unset). A DRKPLAY_CPU value that names no level caps nothing.
CpuLevel CapCpuLevel(CpuLevel detected, const char* cpuValue, const char* disableValue);

// The level the codec's kernels run at: DetectedCpuLevel() capped by the environment as it was at
// the first call.
CpuLevel ActiveCpuLevel();

}  // namespace drk::platform
