// SPDX-License-Identifier: BSD-2-Clause
// The instruction-set level: what the environment's caps do, and the detected level against the
// compiler's own view of this processor.
#include <gtest/gtest.h>

#include "platform/cpu.h"

namespace drk {
namespace {

using platform::CapCpuLevel;
using platform::CpuLevel;

TEST(CpuLevel, EnvironmentCapsTheDetectedLevel) {
  struct Case {
    CpuLevel detected;
    const char* cpu;
    const char* disable;
    CpuLevel expected;
  };
  const Case cases[] = {
      {CpuLevel::kAvx2, nullptr, nullptr, CpuLevel::kAvx2},
      {CpuLevel::kAvx2, "c", nullptr, CpuLevel::kC},
      {CpuLevel::kAvx2, "sse2", nullptr, CpuLevel::kSse2},
      {CpuLevel::kAvx2, "ssse3", nullptr, CpuLevel::kSsse3},
      {CpuLevel::kAvx2, "avx2", nullptr, CpuLevel::kAvx2},
      {CpuLevel::kAvx512, nullptr, nullptr, CpuLevel::kAvx512},
      {CpuLevel::kAvx512, "avx512", nullptr, CpuLevel::kAvx512},
      {CpuLevel::kAvx512, "avx2", nullptr, CpuLevel::kAvx2},
      {CpuLevel::kAvx512, "sse2", nullptr, CpuLevel::kSse2},
      // A cap never raises the level above what was detected.
      {CpuLevel::kSse2, "avx2", nullptr, CpuLevel::kSse2},
      {CpuLevel::kC, "ssse3", nullptr, CpuLevel::kC},
      {CpuLevel::kAvx2, "avx512", nullptr, CpuLevel::kAvx2},
      // Values that name no level cap nothing.
      {CpuLevel::kSsse3, "AVX2", nullptr, CpuLevel::kSsse3},
      {CpuLevel::kSsse3, "", nullptr, CpuLevel::kSsse3},
      {CpuLevel::kSsse3, "AVX512", nullptr, CpuLevel::kSsse3},
      {CpuLevel::kAvx512, "avx-512", nullptr, CpuLevel::kAvx512},
      // DRKPLAY_DISABLE_SIMD=1 caps at C whatever DRKPLAY_CPU says; other values do nothing.
      {CpuLevel::kAvx2, nullptr, "1", CpuLevel::kC},
      {CpuLevel::kAvx512, "avx512", "1", CpuLevel::kC},
      {CpuLevel::kAvx2, "avx2", "1", CpuLevel::kC},
      {CpuLevel::kAvx2, nullptr, "0", CpuLevel::kAvx2},
      {CpuLevel::kAvx2, "sse2", "yes", CpuLevel::kSse2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapCpuLevel(c.detected, c.cpu, c.disable), c.expected)
        << platform::CpuLevelName(c.detected) << " cpu=" << (c.cpu ? c.cpu : "(unset)")
        << " disable=" << (c.disable ? c.disable : "(unset)");
  }
}

TEST(CpuLevel, NamesRoundTripThroughTheCap) {
  for (std::uint32_t i = 0; i < platform::kCpuLevelCount; ++i) {
    const auto level = static_cast<CpuLevel>(i);
    EXPECT_EQ(CapCpuLevel(CpuLevel::kAvx512, platform::CpuLevelName(level), nullptr), level);
  }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(CpuLevel, DetectedLevelMatchesTheCompilersView) {
  __builtin_cpu_init();
  CpuLevel expected = CpuLevel::kC;
  if (__builtin_cpu_supports("sse2")) expected = CpuLevel::kSse2;
  if (expected == CpuLevel::kSse2 && __builtin_cpu_supports("ssse3")) expected = CpuLevel::kSsse3;
  // The compiler's AVX2 bit includes the operating system's support for the AVX state.
  if (expected == CpuLevel::kSsse3 && __builtin_cpu_supports("avx2")) expected = CpuLevel::kAvx2;
  // Its AVX-512 bits include the operating system's support for the AVX-512 state.
  if (expected == CpuLevel::kAvx2 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    expected = CpuLevel::kAvx512;
  }
  EXPECT_EQ(platform::DetectedCpuLevel(), expected);
  EXPECT_LE(platform::ActiveCpuLevel(), platform::DetectedCpuLevel());
}
#endif

}  // namespace
}  // namespace drk
