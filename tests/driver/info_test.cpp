// SPDX-License-Identifier: BSD-2-Clause
// Codec information, state and about through DriverProc.
#include <cstring>
#include <string>

#include "driver_test_support.h"
#include "tests/support/message_boxes.h"

namespace drk::test {
namespace {

using namespace msg;

// Sends buffers of chosen sizes, often filled with a pattern, and checks both the answer and the
// bytes that must not change. For the state and information messages the answer is a byte count,
// with 0 for a refusal, and a null pointer asks for the size or, when setting state, for the
// built-in record. State set on an instance shows up in later information queries, so some tests
// depend on the order of their sends. The about test records message boxes instead of reading a
// buffer.
class InfoTest : public RegistryTest {};

// Copies unit by unit into char16_t so that fields compare with u"" literals. The field must be
// terminated, as nothing else ends the loop.
std::u16string Text(const WCHAR* field) {
  std::u16string s;
  while (*field) s.push_back(static_cast<char16_t>(*field++));
  return s;
}

TEST_F(InfoTest, GetStateSizes) {
  ScopedCodec codec(kFourCCDrk1);
  // 12 is the whole block: a FourCC and two words of four bytes each.
  EXPECT_EQ(codec.Send(kIcmGetState, 0, 0), 12);
  unsigned char small[8];
  std::memset(small, 0xEE, sizeof small);
  // 8 bytes cannot hold the block, and it is refused whole rather than written in part.
  EXPECT_EQ(codec.Send(kIcmGetState, Param(small), 8), 0);
  for (unsigned char b : small) EXPECT_EQ(b, 0xEE);
  unsigned char big[16];
  std::memset(big, 0xEE, sizeof big);
  // The answer is the number of bytes written, 12, and not the 16 offered.
  EXPECT_EQ(codec.Send(kIcmGetState, Param(big), 16), 12);
  CodecState expected = {kFourCCDrk1, 0, 0};
  EXPECT_EQ(std::memcmp(big, &expected, 12), 0);
  EXPECT_EQ(big[12], 0xEE);
}

TEST_F(InfoTest, SetStateKeepsTheKindAndTheCaseOfTheBlock) {
  ScopedCodec codec(kFourCCYuy2);
  CodecState lower = {drkabi::MakeFourCC('y', 'u', 'y', '2'), 7, 9};
  EXPECT_EQ(codec.Send(kIcmSetState, Param(&lower), sizeof lower), 12);
  CodecState got{};
  EXPECT_EQ(codec.Send(kIcmGetState, Param(&got), sizeof got), 12);
  EXPECT_EQ(std::memcmp(&got, &lower, 12), 0);

  ICINFO info{};
  EXPECT_EQ(codec.Send(kIcmGetInfo, Param(&info), sizeof info), 568);
  // The record reports the FourCC from the state block, in lower case as it was set, while the
  // description keeps the fixed upper-case text for its kind.
  EXPECT_EQ(info.fccHandler, lower.fourCC);
  EXPECT_EQ(Text(info.szDescription), u"Dravik ROMU1-YUY2 1.2");
  // The instance still reaches the codec after its FourCC changed case.
  EXPECT_EQ(codec.Send(kValidateInstance), kIcErrOk);

  // A DRK1 block on a YUY2 instance is refused and changes nothing.
  CodecState drk1 = {kFourCCDrk1, 1, 2};
  EXPECT_EQ(codec.Send(kIcmSetState, Param(&drk1), sizeof drk1), 0);
  // Too small a block is refused.
  EXPECT_EQ(codec.Send(kIcmSetState, Param(&lower), 11), 0);
  EXPECT_EQ(codec.Send(kIcmGetState, Param(&got), sizeof got), 12);
  EXPECT_EQ(std::memcmp(&got, &lower, 12), 0);

  // No block restores the built-in record of the instance's kind.
  EXPECT_EQ(codec.Send(kIcmSetState, 0, 0), 12);
  EXPECT_EQ(codec.Send(kIcmGetState, Param(&got), sizeof got), 12);
  CodecState builtIn = {kFourCCYuy2, 0, 0};
  EXPECT_EQ(std::memcmp(&got, &builtIn, 12), 0);
}

TEST_F(InfoTest, SetStateIgnoresBytesBeyondTwelve) {
  ScopedCodec codec(kFourCCDrk1);
  // Read as little-endian words, the bytes after the FourCC are 1 and 2; the eight nines lie
  // beyond the block.
  unsigned char block[20] = {'D', 'R', 'K', '1', 1, 0, 0, 0, 2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(codec.Send(kIcmSetState, Param(block), sizeof block), 12);
  EXPECT_EQ(codec.State().word1, 1u);
  EXPECT_EQ(codec.State().word2, 2u);
}

TEST_F(InfoTest, GetInfoFillsTheRecordAndKeepsTheDriverName) {
  struct Case {
    DWORD handler;
    const char16_t* description;
  };
  const Case cases[] = {{kFourCCDrk1, u"Dravik ROMU1-DRK1 1.2"},
                        {kFourCCYuy2, u"Dravik ROMU1-YUY2 1.2"}};
  for (const Case& c : cases) {
    ScopedCodec codec(c.handler);
    EXPECT_EQ(codec.Send(kIcmGetInfo, 0, 0), 568);
    ICINFO info;
    // The fill has no zero bytes, so the strings read below end properly only if the handler
    // terminates them.
    std::memset(&info, 0x11, sizeof info);
    info.szDriver[0] = u'x';
    info.szDriver[1] = 0;
    ICINFO untouched = info;
    // One byte less than the 568 needed must leave the record unchanged.
    EXPECT_EQ(codec.Send(kIcmGetInfo, Param(&info), 567), 0);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    EXPECT_EQ(codec.Send(kIcmGetInfo, Param(&info), sizeof info), 568);
    EXPECT_EQ(info.dwSize, 568u);
    EXPECT_EQ(info.fccType, kFourCCVidc);
    EXPECT_EQ(info.fccHandler, c.handler);
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(info.dwVersion, 0x10u);
    EXPECT_EQ(info.dwVersionICM, 0x104u);
    EXPECT_EQ(Text(info.szName), u"Dravik ROMU1");
    EXPECT_EQ(Text(info.szDescription), c.description);
    EXPECT_EQ(Text(info.szDriver), u"x");
    // The unit after the preset name and its terminator still holds the fill, so the handler left
    // the field alone rather than rewriting the same name.
    EXPECT_EQ(info.szDriver[2], untouched.szDriver[2]);
  }
}

TEST_F(InfoTest, AboutShowsTheBoxOnlyWhenAsked) {
  const MessageBoxRecorder boxes;
  ScopedCodec codec(kFourCCDrk1);
  EXPECT_EQ(codec.Send(kIcmAbout, -1), kIcErrOk);
  EXPECT_EQ(boxes.shown().count, 0);
  EXPECT_EQ(codec.Send(kIcmAbout, 0x1234), kIcErrOk);
  boxes.Stop();
  const ShownBox& about = boxes.shown();
  EXPECT_EQ(about.count, 1);
  EXPECT_EQ(about.caption, u"Codec About");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(about.text.rfind(u"ROMU1 32-bit DRK1/YUY2 Compressor/Decompressor\n", 0), 0u);
  // The prefix is 47 characters with its line break, so at least two more must follow.
  EXPECT_GT(about.text.size(), 48u);  // the maker's notice follows
  EXPECT_EQ(about.style, kMbIconInformation | kMbOk);
}

}  // namespace
}  // namespace drk::test
