// SPDX-License-Identifier: BSD-2-Clause
// The Linux heaps: zero-filled blocks, the live count, and the allocation-failure hook that counts
// local and global allocations alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "platform/testing.h"

namespace drk {
namespace {

using platform::testing::FailAllocationAfter;
using platform::testing::LiveAllocations;

class PosixHeap : public ::testing::Test {
 protected:
  void TearDown() override { FailAllocationAfter(-1); }
};

TEST_F(PosixHeap, BlocksAreZeroFilledAndCounted) {
  const long before = LiveAllocations();
  // Dirty the C heap first so that a block that is not cleared would show it.
  std::vector<void*> dirty;
  for (int i = 0; i < 8; ++i) {
    auto* p = static_cast<std::uint8_t*>(platform::AllocateBlock(4096));
    std::fill(p, p + 4096, 0xCD);
    dirty.push_back(p);
  }
  for (void* p : dirty) platform::FreeBlock(p);
  auto* local = static_cast<std::uint8_t*>(platform::AllocateLocal(4096));
  auto* block = static_cast<std::uint8_t*>(platform::AllocateBlock(4096));
  ASSERT_NE(local, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LiveAllocations(), before + 2);
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(local[i], 0) << i;
    ASSERT_EQ(block[i], 0) << i;
  }
  platform::FreeLocal(local);
  platform::FreeBlock(block);
  platform::FreeBlock(nullptr);
  platform::FreeLocal(nullptr);
  EXPECT_EQ(LiveAllocations(), before);
}

// The nth allocation from now fails and only that one, whichever heap each allocation uses.
TEST_F(PosixHeap, FailureHookFailsExactlyTheNthAllocation) {
  for (int n : {0, 1, 4, 9}) {
    FailAllocationAfter(n);
    std::vector<void*> blocks;
    int failedAt = -1;
    int failures = 0;
    for (int i = 0; i < 12; ++i) {
      void* p = i % 2 == 0 ? platform::AllocateLocal(16) : platform::AllocateBlock(16);
      if (p == nullptr) {
        failedAt = i;
        ++failures;
      }
      blocks.push_back(p);
    }
    EXPECT_EQ(failedAt, n);
    EXPECT_EQ(failures, 1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      i % 2 == 0 ? platform::FreeLocal(blocks[i]) : platform::FreeBlock(blocks[i]);
    }
  }
}

TEST_F(PosixHeap, NegativeTurnsTheHookOff) {
  FailAllocationAfter(0);
  FailAllocationAfter(-1);
  void* p = platform::AllocateBlock(8);
  EXPECT_NE(p, nullptr);
  platform::FreeBlock(p);
}

TEST_F(PosixHeap, ThreadsShareOneFailure) {
  const long before = LiveAllocations();
  FailAllocationAfter(150);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        void* p = platform::AllocateBlock(32);
        if (p == nullptr) ++failures;
        platform::FreeBlock(p);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(LiveAllocations(), before);
}

}  // namespace
}  // namespace drk
