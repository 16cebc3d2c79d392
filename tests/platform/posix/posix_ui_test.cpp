// SPDX-License-Identifier: BSD-2-Clause
// The Linux string resources and message box.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/testing.h"
#include "platform/ui.h"
#include "tests/support/message_boxes.h"

namespace drk {
namespace {

// The buffer has one '#' more than the capacity passed on, so a write past the capacity shows up,
// and a slot the call leaves alone still reads '#'. The whole buffer comes back, which is why
// callers compare through c_str(), stopping at the terminator.
std::u16string Load(std::uint32_t id, int capacity, int* answer) {
  std::u16string buffer(static_cast<std::size_t>(capacity) + 1, u'#');
  *answer = platform::LoadStringResource(nullptr, id, buffer.data(), capacity);
  return buffer;
}

TEST(PosixStrings, TheLibrarysStrings) {
  struct Case {
    std::uint32_t id;
    const char16_t* text;
  };
  const Case cases[] = {{101, u"Dravik ROMU1"},
                        {102, u"Dravik ROMU1-DRK1 1.2"},
                        {104, u"Dravik ROMU1-YUY2 1.2"},
                        {106, u"Codec About"}};
  for (const Case& c : cases) {
    int answer = 0;
    const std::u16string text = Load(c.id, 128, &answer);
    EXPECT_EQ(text.c_str(), std::u16string(c.text)) << c.id;
    EXPECT_EQ(answer, static_cast<int>(std::u16string(c.text).size())) << c.id;
  }
  // The about text: its first line, a line break, then the notice.
  int answer = 0;
  const std::u16string about = Load(105, 256, &answer);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(about.rfind(u"ROMU1 32-bit DRK1/YUY2 Compressor/Decompressor\n", 0), 0u);
  // The first line takes 47 units with its line break, so an answer above 48 proves that the
  // notice follows.
  EXPECT_GT(answer, 48);
}

TEST(PosixStrings, CopiesAtMostCapacityMinusOne) {
  struct Case {
    int capacity;
    int answer;
    const char16_t* text;
  };
  // String 101 has 12 units: capacity 13 holds it with its terminator, 12 cuts it to 11, and 1
  // leaves room for the terminator alone.
  const Case cases[] = {
      {13, 12, u"Dravik ROMU1"}, {12, 11, u"Dravik ROMU"}, {6, 5, u"Dravi"}, {1, 0, u""}};
  for (const Case& c : cases) {
    int answer = -1;
    const std::u16string text = Load(101, c.capacity, &answer);
    EXPECT_EQ(answer, c.answer) << c.capacity;
    EXPECT_EQ(text.c_str(), std::u16string(c.text)) << c.capacity;
    EXPECT_EQ(text[c.capacity], u'#') << c.capacity;
  }
  int answer = -1;
  // With capacity 0 not even a terminator may be written.
  EXPECT_EQ(Load(101, 0, &answer)[0], u'#');
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(Load(103, 64, &answer)[0], u'#');  // no string 103
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(platform::LoadStringResource(nullptr, 101, nullptr, 64), 0);
}

TEST(PosixMessageBox, HookTakesTheBoxInsteadOfStderr) {
  const test::MessageBoxRecorder boxes;
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(u"Text", u"Caption", 0x40);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The hook is process-wide, so it is removed here; the record outlives it and can still be read.
  boxes.Stop();
  EXPECT_EQ(boxes.shown().count, 1);
  EXPECT_EQ(boxes.shown().text, u"Text");
  EXPECT_EQ(boxes.shown().caption, u"Caption");
  EXPECT_EQ(boxes.shown().style, 0x40u);
}

TEST(PosixMessageBox, WithoutHookCaptionAndTextGoToStderrAsUtf8) {
  const test::MessageBoxRecorder boxes;
  // Constructing the recorder cleared the shared record, and stopping it at once sends the box to
  // stderr, so a count of 0 below proves the hook was not called.
  boxes.Stop();
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox(u"Zweite Zeile \u00fc\nDritte", u"\u00c4bout", 0x40);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxes.shown().count, 0);
  // The literal is split after \x84 because the b of "bout" is a hex digit and would join the
  // escape.
  EXPECT_EQ(report,
            "\xC3\x84"
            "bout\nZweite Zeile \xC3\xBC\nDritte\n");
}

}  // namespace
}  // namespace drk
