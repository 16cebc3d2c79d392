// SPDX-License-Identifier: BSD-2-Clause
// The processor's identification instruction, for the MMX test. Portable between the Linux and the
// Windows builds (GCC and mingw-w64): the instruction through the compiler's <cpuid.h>; on 32-bit
// x86 the flags register is checked first, since a processor without the instruction faults on it.
// DRKPLAY_DISABLE_SIMD=1, read at every call, makes the processor count as one without it.
// The instruction-set level comes from the same instruction's feature bits and, for AVX2 and
// AVX-512, from the extended control register that tells which register state the operating
// system saves.
#include "platform/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace drk::platform {

namespace {

bool SimdDisabled() {
  const char* value = std::getenv("DRKPLAY_DISABLE_SIMD");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// True when bit 21 of the flags register (the identification bit) can be toggled.
bool IdentificationBitToggles() {
#if defined(__x86_64__)
  return true;  // every 64-bit x86 processor has the instruction
#elif defined(__i386__)
  unsigned long original = 0;
  unsigned long toggled = 0;
  asm volatile(
      "pushfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %0\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "popfl"
      : "=&r"(toggled), "=&r"(original)
      :
      : "cc");
  return ((toggled ^ original) & 0x200000) != 0;
#else
  return false;
#endif
}

#if defined(__i386__) || defined(__x86_64__)
// The feature bits of leaf 1 (ECX, EDX) and of leaf 7 (EBX).
constexpr std::uint32_t kEdxSse2 = 1u << 26;
constexpr std::uint32_t kEcxSsse3 = 1u << 9;
constexpr std::uint32_t kEcxOsxsave = 1u << 27;
constexpr std::uint32_t kEcxAvx = 1u << 28;
constexpr std::uint32_t kEbxAvx2 = 1u << 5;
constexpr std::uint32_t kEbxAvx512F = 1u << 16;
constexpr std::uint32_t kEbxAvx512Bw = 1u << 30;
constexpr std::uint32_t kEbxAvx512Vl = 1u << 31;
constexpr std::uint32_t kEbxAvx512 = kEbxAvx512F | kEbxAvx512Bw | kEbxAvx512Vl;
// XCR0: the register state saved by the operating system: SSE (bit 1) and AVX (bit 2); for
// AVX-512 also the mask registers (bit 5), the upper halves of ZMM0-15 (bit 6) and ZMM16-31
// (bit 7).
constexpr std::uint64_t kXcr0SseAvx = 0x6;
constexpr std::uint64_t kXcr0Avx512 = kXcr0SseAvx | 0xE0;

std::uint64_t ReadXcr0() {
  std::uint32_t low = 0, high = 0;
  asm volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));  // xgetbv
  return std::uint64_t{high} << 32 | low;
}

CpuLevel DetectLevel() {
  if (!IdentificationBitToggles()) return CpuLevel::kC;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (edx & kEdxSse2) == 0) return CpuLevel::kC;
  if ((ecx & kEcxSsse3) == 0) return CpuLevel::kSse2;
  // The register can only be read when the operating system has enabled it (OSXSAVE).
  const std::uint64_t xcr0 = (ecx & kEcxOsxsave) != 0 ? ReadXcr0() : 0;
  const bool avxState = (ecx & kEcxAvx) != 0 && (xcr0 & kXcr0SseAvx) == kXcr0SseAvx;
  unsigned ebx7 = 0, unused = 0;
  if (!avxState || __get_cpuid_count(7, 0, &unused, &ebx7, &unused, &unused) == 0 ||
      (ebx7 & kEbxAvx2) == 0) {
    return CpuLevel::kSsse3;
  }
  if ((ebx7 & kEbxAvx512) != kEbxAvx512 || (xcr0 & kXcr0Avx512) != kXcr0Avx512) {
    return CpuLevel::kAvx2;
  }
  return CpuLevel::kAvx512;
}
#else
CpuLevel DetectLevel() {
  return CpuLevel::kC;
}
#endif

}  // namespace

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kC:
      return "c";
    case CpuLevel::kSse2:
      return "sse2";
    case CpuLevel::kSsse3:
      return "ssse3";
    case CpuLevel::kAvx2:
      return "avx2";
    case CpuLevel::kAvx512:
      return "avx512";
  }
  return "c";
}

CpuLevel DetectedCpuLevel() {
  static const CpuLevel level = DetectLevel();
  return level;
}

CpuLevel CapCpuLevel(CpuLevel detected, const char* cpuValue, const char* disableValue) {
  if (disableValue != nullptr && std::strcmp(disableValue, "1") == 0) return CpuLevel::kC;
  if (cpuValue == nullptr) return detected;
  for (std::uint32_t i = 0; i < kCpuLevelCount; ++i) {
    const auto cap = static_cast<CpuLevel>(i);
    if (std::strcmp(cpuValue, CpuLevelName(cap)) == 0) return cap < detected ? cap : detected;
  }
  return detected;
}

CpuLevel ActiveCpuLevel() {
  static const CpuLevel level = CapCpuLevel(DetectedCpuLevel(), std::getenv("DRKPLAY_CPU"),
                                            std::getenv("DRKPLAY_DISABLE_SIMD"));
  return level;
}

bool CanIdentifyProcessor() {
  return !SimdDisabled() && IdentificationBitToggles();
}

// A function above the highest the processor reports, or a processor without the instruction,
// gives four zeros.
void IdentifyProcessor(std::uint32_t function, std::uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__i386__) || defined(__x86_64__)
  if (!CanIdentifyProcessor()) return;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(function, &eax, &ebx, &ecx, &edx) == 0) return;
  regs[0] = eax;
  regs[1] = ebx;
  regs[2] = ecx;
  regs[3] = edx;
#else
  (void)function;
#endif
}

}  // namespace drk::platform
