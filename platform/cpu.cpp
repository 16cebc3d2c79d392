// The processor's identification instruction, for the MMX test. Portable between the Linux and the
// Windows builds (GCC and mingw-w64): the instruction through the compiler's <cpuid.h>; on 32-bit
// x86 the flags register is checked first, since a processor without the instruction faults on it.
// DRKPLAY_DISABLE_SIMD=1, read at every call, makes the processor count as one without it.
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

}  // namespace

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
