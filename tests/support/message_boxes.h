// SPDX-License-Identifier: BSD-2-Clause
// Records the message boxes the codec shows: while a recorder is on, the platform's test hook
// takes each box in place of the screen (or, in the Linux build, stderr).
#pragma once

#include <cstdint>
#include <string>

#include "platform/testing.h"

namespace drk::test {

struct ShownBox {
  int count = 0;  // boxes shown since the recorder started
  std::u16string text, caption;
  std::uint32_t style = 0;
};

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    Last() = ShownBox{};
    platform::testing::SetMessageBoxHook(&Record);
  }
  ~MessageBoxRecorder() { Stop(); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // Boxes shown after this go their ordinary way again; what was recorded stays.
  void Stop() const { platform::testing::SetMessageBoxHook(nullptr); }
  // The last box and the count of boxes shown.
  const ShownBox& shown() const { return Last(); }

 private:
  static ShownBox& Last() {
    static ShownBox box;
    return box;
  }
  static void Record(const char16_t* text, const char16_t* caption, std::uint32_t style) {
    ShownBox& box = Last();
    ++box.count;
    box.text = text;
    box.caption = caption;
    box.style = style;
  }
};

}  // namespace drk::test
