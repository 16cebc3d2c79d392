// SPDX-License-Identifier: BSD-2-Clause
// The stream-flag rule drkplay and the element share: frames counted from their headers, and what
// the flags a program hands the codec say against them.
#include "media/stream_flags.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "media/bitmap_header.h"

namespace drk::media {
namespace {

// The 8-byte header of a frame of `mode`, with split fields when `split`.
std::vector<std::uint8_t> FrameOfMode(std::uint32_t mode, bool split = false) {
  // The conditional needs its parentheses because it binds more loosely than the bitwise or; the
  // shift binds more tightly and needs none.
  const std::uint32_t flags = mode << FrameFlag::ModeShift | (split ? FrameFlag::SplitFields : 0u);
  // The flag word is stored low byte first, whatever the byte order of the machine.
  return {static_cast<std::uint8_t>(flags),
          static_cast<std::uint8_t>(flags >> 8),
          static_cast<std::uint8_t>(flags >> 16),
          static_cast<std::uint8_t>(flags >> 24),
          32,
          0,
          16,
          0};
}

TEST(FrameSurvey, CountsModesPayloadsAndFramesWithoutAHeader) {
  FrameSurvey survey;
  // The counts expected below are 3 coded and 1 packed, so at least one of these five frames
  // belongs to neither: a mode can be listed without adding to either count.
  for (std::uint32_t mode : {5u, 5u, 12u, 1u, 2u}) {
    const std::vector<std::uint8_t> frame = FrameOfMode(mode, mode == 12);
    CountFrame(frame.data(), frame.size(), &survey);
  }
  const std::vector<std::uint8_t> shortFrame = FrameOfMode(5);
  // One byte less than a header is already unreadable, and so is an empty frame with a null
  // pointer. Neither may reach the mode list, whose counts add up to the five whole headers.
  CountFrame(shortFrame.data(), kFrameHeaderSize - 1, &survey);
  CountFrame(nullptr, 0, &survey);
  EXPECT_EQ(survey.coded, 3u);
  EXPECT_EQ(survey.packed411, 1u);
  EXPECT_EQ(survey.unreadable, 2u);
  // Turning the entries into text in iteration order checks the sorting too: modes are ordered as
  // numbers, with 5 before 12, and split frames are marked by an s.
  std::vector<std::string> modes;
  for (const auto& [key, count] : survey.modes) {
    modes.push_back(std::to_string(key.mode) + (key.split ? "s" : "") + "x" +
                    std::to_string(count));
  }
  EXPECT_EQ(modes, (std::vector<std::string>{"1x1", "2x1", "5x2", "12sx1"}));
}

// What the codec says of the split fields the survey counted: field 1 lands where the payload's
// rows go (coded frames top row first unless 0x40, packed 4:1:1 frames bottom row first), and with
// Split3D the fields are stacked.
TEST(SplitFieldsOf, TheCodecPlacesFieldOneWhereThePayloadRowsGo) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t flags;
    int height;
    bool split3D;
    FieldOrder want;
  };
  const Case cases[] = {
      {5, 0, 576, false, FieldOrder::kTopFirst},
      {5, 0x40, 576, false, FieldOrder::kBottomFirst},  // payload row 0 is picture row 575
      {5, 0x40, 480, false, FieldOrder::kBottomFirst},
      {5, 0x40, 7, false, FieldOrder::kTopFirst},  // rows 6, 4, 2: the last row is never written
      {5, 0, 7, false, FieldOrder::kTopFirst},
      {1, 0, 576, false, FieldOrder::kBottomFirst},
      {1, 0x40, 576, false, FieldOrder::kBottomFirst},  // 0x40 steers coded frames only
      {5, 0, 576, true, FieldOrder::kStacked},
      {1, 0, 576, true, FieldOrder::kStacked},
  };
  const std::string stacked = ::testing::TempDir() + "split3d_" + std::to_string(getpid()) + ".reg";
  {
    std::ofstream reg(stacked, std::ios::binary);
    reg << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]"
           "\r\n\"Split3D\"=dword:00000001\r\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << std::hex << c.flags
                                    << std::dec << " height " << c.height << " " << c.split3D);
    const std::string empty = ::testing::TempDir() + "plain_" + std::to_string(getpid()) + ".reg";
    std::ofstream(empty, std::ios::binary) << "REGEDIT4\r\n";
    ASSERT_EQ(drkplay1_set_settings_file((c.split3D ? stacked : empty).c_str(), nullptr, 0),
              DRKPLAY1_OK);
    FrameSurvey survey;
    const std::vector<std::uint8_t> frame = FrameOfMode(c.mode, true);
    CountFrame(frame.data(), frame.size(), &survey);
    CountFrame(frame.data(), frame.size(), &survey);
    const SplitFields fields = SplitFieldsOf(survey, c.flags, 32, c.height);
    EXPECT_EQ(fields.order, c.want);
    EXPECT_EQ(c.mode == 1 ? fields.packedFrames : fields.codedFrames, 2u);
    EXPECT_FALSE(fields.Disagree());
    std::remove(empty.c_str());
  }
  std::remove(stacked.c_str());
  drkplay1_set_settings_file(nullptr, nullptr, 0);
}

TEST(StreamFlagsCheck, KeepsTheRowOrderGivenAndNamesWhatTheFramesCallFor) {
  struct Case {
    std::uint32_t flags;
    std::uint64_t coded;
    std::uint64_t packed411;
    std::uint32_t framesCallFor;
    bool rowsInDecodeOrder;
    const char* contradiction;  // empty: the frames agree
  };
  // The buffer bits come from the counts and the other given bits are kept. Flags 0x60 with 3
  // coded and 2 packed frames give 0x60 | 0x800000 = 0x800060, without 0x4, because coded frames
  // take precedence. Flags 0x20 with only packed frames give 0x24. Rows are in decode order just
  // when 0x40 is given; 0x20 alone does not do it.
  const Case cases[] = {
      {0x800000, 5, 0, 0x800000, false, ""},
      {0x800040, 5, 0, 0x800040, true, ""},
      {0, 0, 0, 0, false, ""},  // uncoded YUY2 payloads need nothing
      {0, 12, 0, 0x800000, false,
       "12 frames are coded but the stream flags 0x00000000 lack 0x00800000 (coded frames); the "
       "frames call for 0x00800000"},
      {0x60, 3, 2, 0x800060, true,
       "3 frames are coded but the stream flags 0x00000060 lack 0x00800000 (coded frames); the "
       "frames call for 0x00800060"},
      {0, 0, 4, 0x4, false,
       "4 frames are packed 4:1:1 but the stream flags 0x00000000 lack 0x00000004 (4:1:1 buffer); "
       "the frames call for 0x00000004"},
      {0x4, 0, 4, 0x4, false, ""},
      // The coded frames' buffer serves the packed 4:1:1 frames too.
      {0x800000, 1, 4, 0x800000, false, ""},
      {0x20, 0, 4, 0x24, false,
       "4 frames are packed 4:1:1 but the stream flags 0x00000020 lack 0x00000004 (4:1:1 buffer); "
       "the frames call for 0x00000024"},
  };
  for (const Case& c : cases) {
    // The hexadecimal setting stays on the stream, so it is switched back before the counts.
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " coded " << c.coded
                                    << " packed " << c.packed411);
    FrameSurvey survey;
    // The two counts are set directly and the mode list stays empty; the check has to manage
    // without it.
    survey.coded = c.coded;
    survey.packed411 = c.packed411;
    const StreamFlagsCheck check = CheckStreamFlags(c.flags, survey);
    EXPECT_EQ(check.framesCallFor, c.framesCallFor);
    EXPECT_EQ(check.rowsInDecodeOrder, c.rowsInDecodeOrder);
    EXPECT_EQ(check.contradiction, c.contradiction);
  }
}

TEST(StreamFlagsText, ParsesHexadecimalOfUpToEightDigits) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t flags;
  };
  // The prefix does not count towards the eight digits, but at least one digit must follow it. A
  // sign or a space is refused as well, although strtoul would take -1 and wrap it.
  const Case cases[] = {{"800000", true, 0x800000},
                        {"0x800064", true, 0x800064},
                        {"0XfFfFfFfF", true, 0xFFFFFFFF},
                        {"40", true, 0x40},
                        {"", false, 0},
                        {"0x", false, 0},
                        {"123456789", false, 0},
                        {"zz", false, 0},
                        {"-1", false, 0},
                        {"0x 40", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects this value, so a parser that reports success without storing a result is
    // caught.
    std::uint32_t flags = 0xDEADBEEF;
    EXPECT_EQ(ParseStreamFlags(c.text, &flags), c.ok);
    if (c.ok) {
      EXPECT_EQ(flags, c.flags);
    }
  }
  // The text is filled with zeros to eight digits, the form used in the contradiction messages and
  // one that ParseStreamFlags accepts.
  EXPECT_EQ(FlagsText(0x800040), "0x00800040");
}

// The record encode and repair write: the block after the header, biSize counting it, one the
// record had replaced, the bytes after it kept; and what the programs then read of it.
TEST(StreamBlock, WithStreamBlockWritesTheBlockAndRecordSettingsReadIt) {
  std::vector<std::uint8_t> header(kBitmapHeaderBytes, 0);
  header[0] = 40;
  std::memcpy(header.data() + 16, "DRK1", 4);
  const std::vector<std::uint8_t> record = WithStreamBlock(header, 0x800040, 1);
  ASSERT_EQ(record.size(), kBitmapHeaderBytes + DRKPLAY1_STREAM_BLOCK_SIZE);
  EXPECT_EQ(record[0], 56);
  EXPECT_EQ(record[24], 0x40);
  EXPECT_EQ(record[28], 1);
  RecordSettings r = RecordSettingsOf(record);
  EXPECT_EQ(r.flags, 0x800040u);
  EXPECT_TRUE(r.hasBlock);
  EXPECT_FALSE(r.fromBlock);
  // A remux: both fields 0, the block and some extra data of another program after it.
  std::vector<std::uint8_t> remuxed = record;
  for (int i = 24; i < 32; ++i) remuxed[i] = 0;
  remuxed.insert(remuxed.end(), {'x', 'y'});
  remuxed[0] = static_cast<std::uint8_t>(remuxed.size());
  r = RecordSettingsOf(remuxed);
  EXPECT_EQ(r.flags, 0x800040u);
  EXPECT_EQ(r.chromaMode, 1u);
  EXPECT_TRUE(r.fromBlock);
  // Written again: one block, the other program's bytes behind it.
  const std::vector<std::uint8_t> again = WithStreamBlock(remuxed, 0x800060, 0);
  ASSERT_EQ(again.size(), remuxed.size());
  EXPECT_EQ(again[again.size() - 2], 'x');
  EXPECT_EQ(RecordSettingsOf(again).flags, 0x800060u);
  // A record of before the block: its fields alone.
  header[24] = 0x20;
  r = RecordSettingsOf(header);
  EXPECT_EQ(r.flags, 0x20u);
  EXPECT_FALSE(r.hasBlock);
}

}  // namespace
}  // namespace drk::media
