// SPDX-License-Identifier: BSD-2-Clause
// Instances used from several threads at once: opens and closes never cut the instance list under
// a thread that walks it, and a message racing the close of its instance either runs on the whole
// instance or is answered as for a closed one. Threads count what went wrong; the test checks the
// counts once they have joined.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "driver_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

class InstanceThreadsTest : public RegistryTest {};

constexpr DWORD kUnwritten = 0xDEADBEEF;

TEST_F(InstanceThreadsTest, OpensAndEndsOnOtherThreadsNeverHideAnOpenInstance) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::atomic<int> lost{0};       // an open instance answered as not found
  std::atomic<int> misrouted{0};  // a message to a fresh instance answered wrongly
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const DWORD_PTR kept = OpenCodec(kFourCCDrk1);
      for (int i = 0; i < kRounds; ++i) {
        const DWORD_PTR other = OpenCodec(i % 2 ? kFourCCYuy2 : kFourCCDrk1);
        if (Send(kept, kValidateInstance) != kIcErrOk) ++lost;
        DWORD quality = kUnwritten;
        if (Send(other, kIcmGetQuality, Param(&quality)) != kIcErrOk || quality != 0) ++misrouted;
        if (Send(kept, kIcmDecompressEnd) != kIcErrOk) ++lost;
        if (Send(other, kDrvClose) != 1) ++misrouted;
      }
      Send(kept, kDrvClose);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(misrouted.load(), 0);
  EXPECT_EQ(OpenInstanceCount(), 0);
}

TEST_F(InstanceThreadsTest, MessagesRacingACloseRunOnAWholeInstanceOrAreAnsweredAsClosed) {
  constexpr int kRounds = 2000;
  // Each sender sends at most kSendsPerOpen times to one open before it waits for the next, so
  // that on one core a round ends once the senders have had their turn rather than when their
  // time slices end. Every kFreeRound-th open the senders send until the close: on one core that
  // is what stops a sender inside a message when the close comes.
  constexpr int kSendsPerOpen = 64;
  constexpr int kFreeRound = 64;
  std::atomic<DWORD_PTR> current{0};
  std::atomic<int> opens{0};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      int open = -1;
      int sends = 0;
      while (!done.load()) {
        const int latest = opens.load();
        const DWORD_PTR id = current.load();
        if (latest != open) {
          open = latest;
          sends = 0;
        }
        if (id == 0 || (sends == kSendsPerOpen && open % kFreeRound != 0)) {
          std::this_thread::yield();
          continue;
        }
        ++sends;
        DWORD quality = kUnwritten;
        const LRESULT answer = Send(id, kIcmGetQuality, Param(&quality));
        // Found: ICERR_OK and the quality written. Closed: 0 and nothing written.
        if (answer != kIcErrOk || (quality != 0 && quality != kUnwritten)) ++wrong;
        if (Send(id, kIcmDrawRealize, 0, 0) != kIcErrOk) ++wrong;
        const LRESULT valid = Send(id, kValidateInstance);
        if (valid != kIcErrOk && valid != kIcErrBadHandle) ++wrong;
      }
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    const DWORD_PTR id = OpenCodec(kFourCCDrk1);
    ++opens;
    current.store(id);
    std::this_thread::yield();
    current.store(0);
    Send(id, kDrvClose);
  }
  done.store(true);
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(InstanceThreadsTest, CloseWaitsForTheMessageRunningOnItsInstance) {
  const DWORD_PTR id = OpenCodec(kFourCCDrk1);
  // Hold the instance as a running message does.
  CodecInstance* held = AcquireInstance(id);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    Send(id, kDrvClose);
    closed.store(true);
  });
  // The close takes the instance out of the list at once...
  while (OpenInstanceCount() != 0) std::this_thread::yield();
  EXPECT_EQ(Send(id, kValidateInstance), kIcErrBadHandle);
  DWORD quality = kUnwritten;
  EXPECT_EQ(Send(id, kIcmGetQuality, Param(&quality)), 0);
  EXPECT_EQ(quality, kUnwritten);
  // ...but frees it only when the message has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed.load());
  EXPECT_EQ(held->tag, kFourCCVidc);
  const long live = platform::testing::LiveAllocations();
  ReleaseInstance(held);
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(platform::testing::LiveAllocations(), live - 1);
}

}  // namespace
}  // namespace drk::test
