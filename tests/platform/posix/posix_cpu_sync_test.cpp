// SPDX-License-Identifier: BSD-2-Clause
// The processor test and the Linux lock and atomics.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/cpu.h"
#include "platform/sync.h"
#include "tests/platform/posix/posix_test_support.h"
#include "tests/support/scoped_env.h"

namespace drk {
namespace {

using test::ScopedEnv;

// Only the value "1" hides the instruction here; the next test shows which other values leave it
// available.
TEST(PosixCpu, DisableSimdHidesTheIdentificationInstruction) {
  ScopedEnv env("DRKPLAY_DISABLE_SIMD", "1");
  EXPECT_FALSE(platform::CanIdentifyProcessor());
  // Starts non-zero so that the check below proves the call cleared all four registers: left
  // alone, 1 | 2 | 3 | 4 would give 7.
  std::uint32_t regs[4] = {1, 2, 3, 4};
  platform::IdentifyProcessor(0, regs);
  EXPECT_EQ(regs[0] | regs[1] | regs[2] | regs[3], 0u);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(PosixCpu, IdentifiesThisProcessor) {
  // Unset, "0", empty and "yes" must all leave the instruction available. The cast gives the list
  // a single element type, which a bare nullptr beside string literals would not.
  for (const char* value : {static_cast<const char*>(nullptr), "0", "", "yes"}) {
    ScopedEnv env("DRKPLAY_DISABLE_SIMD", value);
    ASSERT_TRUE(platform::CanIdentifyProcessor()) << (value ? value : "(unset)");
  }
  std::uint32_t regs[4] = {};
  platform::IdentifyProcessor(0, regs);
  EXPECT_GE(regs[0], 1u);  // every processor of this kind reports function 1
  platform::IdentifyProcessor(1, regs);
  __builtin_cpu_init();
  // Function 1 reports MMX in bit 23 of EDX, so this also pins regs[3] as EDX. Both sides become
  // bool because the builtin promises only some non-zero value.
  EXPECT_EQ((regs[3] >> 23 & 1) != 0, __builtin_cpu_supports("mmx") != 0);
}
#else
TEST(PosixCpu, OtherProcessorsHaveNoIdentification) {
  EXPECT_FALSE(platform::CanIdentifyProcessor());
}
#endif

platform::Lock staticLock;  // the lock works from static storage

TEST(PosixSync, LockExcludesOtherThreads) {
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // The counter is a plain long, so the guard has to span both the read and the write.
        // Without it two threads could read the same value and lose an increment, leaving less
        // than 4 * 20000.
        platform::LockGuard guard(staticLock);
        counter = counter + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

TEST(PosixSync, AtomicsAnswerAsTheInterlockedCalls) {
  std::int32_t value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Two steps up and one down leave +1 a round, so 4 * 10000 rounds end at 40000 with
        // increments and decrements contending for the same value.
        platform::AtomicIncrement(&value);
        platform::AtomicIncrement(&value);
        platform::AtomicDecrement(&value);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(value, 40000);
  EXPECT_EQ(platform::AtomicIncrement(&value), 40001);  // the new value
  EXPECT_EQ(platform::AtomicDecrement(&value), 40000);
  int a = 0, b = 0;
  void* slot = &a;
  EXPECT_EQ(platform::AtomicExchangePointer(&slot, &b), &a);  // the old value
  EXPECT_EQ(slot, &b);
}

}  // namespace
}  // namespace drk
