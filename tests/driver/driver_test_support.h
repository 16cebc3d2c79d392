// SPDX-License-Identifier: BSD-2-Clause
// Shared by the message-level tests: sending messages through DriverProc as a video compression
// manager does, and the registry keys the codec reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "driver/instance.h"
#include "pipeline/settings.h"
#include "platform/records.h"
#include "platform/testing.h"

namespace drk::test {

inline constexpr const char16_t* kPrivateKey = u"Software\\Dravik\\Tamsel\\Private";
inline constexpr const char16_t* kCaptureKey = u"Software\\Dravik\\Tamsel\\Private\\DrkVCap1";
inline constexpr const char16_t* kPlayerKey = u"Software\\Dravik\\Tamsel\\Private\\DrkPlay1";
inline constexpr const char16_t* kProductKey = u"Software\\Dravik\\ProductID";

inline LRESULT Send(DWORD_PTR id, UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) {
  return DriverProc(id, nullptr, message, lParam1, lParam2);
}

template <typename T>
LPARAM Param(T* p) {
  return reinterpret_cast<LPARAM>(p);
}

inline ICOPEN MakeOpen(DWORD handler, DWORD mode = msg::kIcModeDecompress,
                       DWORD type = kFourCCVidc) {
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = type;
  open.fccHandler = handler;
  open.dwFlags = mode;
  return open;
}

// DRV_OPEN with an ICOPEN record; answers the driver identifier (0 when refused).
inline DWORD_PTR OpenCodec(DWORD handler, DWORD mode = msg::kIcModeDecompress) {
  ICOPEN open = MakeOpen(handler, mode);
  return static_cast<DWORD_PTR>(Send(0, msg::kDrvOpen, 0, Param(&open)));
}

// An open instance, closed when the test leaves its scope.
class ScopedCodec {
 public:
  explicit ScopedCodec(DWORD handler, DWORD mode = msg::kIcModeDecompress)
      : id_(OpenCodec(handler, mode)) {}
  ~ScopedCodec() {
    if (id_) test::Send(id_, msg::kDrvClose);
  }
  ScopedCodec(const ScopedCodec&) = delete;
  ScopedCodec& operator=(const ScopedCodec&) = delete;
  DWORD_PTR id() const { return id_; }
  CodecInstance* instance() const { return reinterpret_cast<CodecInstance*>(id_); }
  // What the instance's sequences keep, for checks of what a beginning builds and a frame reuses.
  const Decompressor& decompressor() const { return instance()->decompressor; }
  const Sequence& ordinary() const { return decompressor().ordinary; }
  const Sequence& extended() const { return decompressor().extended; }
  // The codec state block as ICM_GETSTATE answers it.
  CodecState State() const {
    CodecState state{};
    EXPECT_EQ(Send(msg::kIcmGetState, reinterpret_cast<LPARAM>(&state), sizeof state),
              static_cast<LRESULT>(sizeof state));
    return state;
  }
  LRESULT Send(UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) const {
    return test::Send(id_, message, lParam1, lParam2);
  }

 private:
  DWORD_PTR id_;
};

// Removes the codec's registry keys before and after each test, so that settings never leak from
// one test to the next, and checks that no test leaves an instance open.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clear();
    StoreSetting(Settings().split3D, 0);
    StoreSetting(Settings().microsoftYuy2, 0);
    ASSERT_EQ(OpenInstanceCount(), 0);
  }
  void TearDown() override {
    Clear();
    platform::testing::FailAllocationAfter(-1);
    EXPECT_EQ(OpenInstanceCount(), 0);
  }
  static void Clear() {
    using platform::Hive;
    platform::testing::DeleteRegistryTree(Hive::kCurrentUser, kPrivateKey);
    platform::testing::DeleteRegistryTree(Hive::kLocalMachine, kPrivateKey);
    platform::testing::DeleteRegistryTree(Hive::kLocalMachine, kProductKey);
  }
};

}  // namespace drk::test
