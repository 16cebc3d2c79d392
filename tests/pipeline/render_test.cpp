// SPDX-License-Identifier: BSD-2-Clause
// The frame routine through DriverProc: streams made by the encoder, decoded to YUY2 and UYVY and
// compared byte for byte with the encoder's reconstruction laid out by the row-order, mirror and
// grey rules; frames coded smaller than the stream; frames that are skipped or too short.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/decoder.h"
#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;
using platform::Hive;

class RenderTest : public RegistryTest {};

struct RoundTrip {
  const char* name;
  int mode;  // 1, 2, 5, 6, 7
  bool split;
  bool split3D;
  std::uint32_t streamFlags;
  std::uint32_t chromaMode;
  DWORD output;
};

const RoundTrip kRoundTrips[] = {
    {"coded5", 5, false, false, 0x800000, 0, kFourCCYuy2},
    {"coded6", 6, false, false, 0x800000, 2, kFourCCYuy2},
    {"coded7", 7, false, false, 0x800000, 3, kFourCCYuy2},
    {"coded6Uyvy", 6, false, false, 0x800000, 0, kFourCCUyvy},
    {"coded5RowsInOrder", 5, false, false, 0x800040, 0, kFourCCYuy2},
    {"coded7RowsInOrderUyvy", 7, false, false, 0x800040, 0, kFourCCUyvy},
    {"coded5Split", 5, true, false, 0x800000, 0, kFourCCYuy2},
    {"coded6Split3D", 6, true, true, 0x800000, 0, kFourCCUyvy},
    {"coded7Split3DRowsInOrder", 7, true, true, 0x800040, 0, kFourCCYuy2},
    {"coded5Mirror", 5, false, false, 0x800020, 0, kFourCCYuy2},
    {"coded6MirrorUyvy", 6, false, false, 0x800020, 0, kFourCCUyvy},
    {"coded5MirrorRowsInOrderSplit", 5, true, false, 0x800060, 0, kFourCCUyvy},
    {"coded5Grey", 5, false, false, 0x800000, 1, kFourCCYuy2},
    {"coded7GreyUyvy", 7, false, false, 0x800000, 1, kFourCCUyvy},
    {"coded6BufferFlagToo", 6, false, false, 0x800004, 0, kFourCCYuy2},
    {"packed", 1, false, false, 0x4, 0, kFourCCYuy2},
    {"packedUyvyRowFlagIgnored", 1, false, false, 0x44, 0, kFourCCUyvy},
    {"packedSplit", 1, true, false, 0x4, 0, kFourCCYuy2},
    {"packedSplit3D", 1, true, true, 0x4, 0, kFourCCUyvy},
    {"packedMirrorGrey", 1, false, false, 0x24, 1, kFourCCYuy2},
    {"yuy2Payload", 2, false, false, 0, 0, kFourCCYuy2},
    {"yuy2PayloadUyvy", 2, false, false, 0x40, 0, kFourCCUyvy},
    {"yuy2PayloadMirror", 2, false, false, 0x24, 0, kFourCCUyvy},
    {"yuy2PayloadGreyCodedStream", 2, false, false, 0x800000, 1, kFourCCYuy2},
};

TEST_F(RenderTest, DecodedFramesMatchTheEncodersReconstruction) {
  constexpr int kWidth = 64, kHeight = 48;
  const Bytes source = MakePicture(kWidth, kHeight, 7);
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    ScopedCodec codec(kFourCCDrk1);
    const ScopedSetting split3D(Settings().split3D, c.split3D);
    EncodeOptions options;
    options.mode = c.mode;
    options.splitFields = c.split;
    options.split3D = c.split3D;
    const EncodedFrame encoded = Encode(source, kWidth, kHeight, options);
    const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                               .width = kWidth,
                                               .height = kHeight,
                                               .streamFlags = c.streamFlags,
                                               .chromaMode = c.chromaMode});
    const BITMAPINFOHEADER output = PackedOutput(c.output, kWidth, kHeight);
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    Bytes picture(output.biSizeImage, 0xEE);
    const LRESULT answer = DecompressFrame(codec, input, encoded.frame, output, &picture);
    EXPECT_EQ(answer, kIcErrOk);
    if (answer != kIcErrOk) continue;

    Layout layout;
    layout.reverseRows = c.mode >= 4 && (c.streamFlags & StreamFlag::RowsInDecodeOrder) == 0;
    layout.mirror = (c.streamFlags & StreamFlag::Mirror) != 0;
    layout.grey = c.chromaMode == 1;
    layout.uyvy = c.output == kFourCCUyvy;
    EXPECT_EQ(picture, Arrange(encoded.reconstruction, kWidth, kHeight, layout));
  }
}

TEST_F(RenderTest, Yuy2InputIsCopiedInRowOrderUnlessMicrosoftYuy2) {
  constexpr int kWidth = 40, kHeight = 10;
  const Bytes source = MakePicture(kWidth, kHeight, 3);
  struct Case {
    DWORD output;
    std::uint32_t microsoftYuy2;
    int height;  // the input's
  };
  const Case cases[] = {{kFourCCYuy2, 0, kHeight},  {kFourCCUyvy, 0, kHeight},
                        {kFourCCYuy2, 1, kHeight},  {kFourCCUyvy, 1, kHeight},
                        {kFourCCYuy2, 0, -kHeight}, {kFourCCUyvy, 1, -kHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output << " " << c.microsoftYuy2 << " " << c.height);
    platform::testing::SetRegistryDword(Hive::kLocalMachine, kPlayerKey, u"MicrosoftYUY2",
                                        c.microsoftYuy2);
    ScopedCodec codec(kFourCCYuy2);
    const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                               .width = kWidth,
                                               .height = c.height,
                                               .sizeImage = 2 * kWidth * kHeight});
    const BITMAPINFOHEADER output = PackedOutput(c.output, kWidth, c.height);
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    EXPECT_EQ(codec.decompressor().yuy2FlipRows, c.microsoftYuy2);
    Bytes picture(output.biSizeImage, 0xEE);
    ASSERT_EQ(DecompressFrame(codec, input, source, output, &picture), kIcErrOk);
    Layout layout;
    layout.reverseRows = c.microsoftYuy2 != 0;
    layout.uyvy = c.output == kFourCCUyvy;
    EXPECT_EQ(picture, Arrange(source, kWidth, kHeight, layout));
  }
}

// With MicrosoftYUY2 the rows are written at a pitch rounded up to 32-bit words: an output of odd
// width must state an image size that holds them.
TEST_F(RenderTest, FlippedRowsMustFitTheStatedImageSize) {
  constexpr int kWidth = 5, kHeight = 4;
  platform::testing::SetRegistryDword(Hive::kLocalMachine, kPlayerKey, u"MicrosoftYUY2", 1);
  ScopedCodec codec(kFourCCYuy2);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                             .width = kWidth,
                                             .height = kHeight,
                                             .sizeImage = 2 * kWidth * kHeight});
  const Bytes source = MakePicture(kWidth, kHeight, 12);
  struct Case {
    DWORD sizeImage;
    LRESULT answer;
  };
  const Case cases[] = {{2 * kWidth * kHeight, kIcErrBadFormat}, {12 * 3 + 10, kIcErrOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeImage);
    BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
    output.biSizeImage = c.sizeImage;
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    Bytes picture(c.sizeImage, 0xEE);
    EXPECT_EQ(DecompressFrame(codec, input, source, output, &picture), c.answer);
    if (c.answer != kIcErrOk) {
      EXPECT_EQ(picture, Bytes(c.sizeImage, 0xEE));
      continue;
    }
    // Row r at 12 x (3 - r); the odd last pixel of each row is not written.
    for (int r = 0; r < kHeight; ++r) {
      EXPECT_EQ(0, std::memcmp(&picture[static_cast<std::size_t>(12 * (kHeight - 1 - r))],
                               &source[static_cast<std::size_t>(r * 2 * kWidth)], 8))
          << r;
    }
  }
}

// Frames the routine skips or refuses: the answer, and the caller's output and input exactly as
// they were. Each input buffer is exactly as long as biSizeImage says.
TEST_F(RenderTest, FramesSkippedOrRefusedLeaveTheOutput) {
  // A frame of `mode` encoded from a picture of its own size, with `cut` bytes removed from its
  // end (a negative cut keeps that many of its first bytes).
  const auto encoded = [](int width, int height, std::uint32_t seed, int mode, bool split,
                          int cut) {
    EncodeOptions options;
    options.mode = mode;
    options.splitFields = split;
    Bytes frame = Encode(MakePicture(width, height, seed), width, height, options).frame;
    frame.resize(cut < 0 ? static_cast<std::size_t>(-cut)
                         : frame.size() - static_cast<std::size_t>(cut));
    return frame;
  };
  // A frame header of (flags, width, height) over `bytes` bytes of 0x11.
  const auto header = [](std::uint32_t flags, std::uint16_t width, std::uint16_t height,
                         std::size_t bytes) {
    Bytes frame(bytes, 0x11);
    std::memcpy(frame.data(), &flags, 4);
    std::memcpy(frame.data() + 4, &width, 2);
    std::memcpy(frame.data() + 6, &height, 2);
    return frame;
  };
  const Bytes picture32x16 = MakePicture(32, 16, 11);
  const std::size_t frame320x240 = 8 + 2 * 320 * 240;
  const Bytes coded64x32 = encoded(64, 32, 5, 6, false, 0);
  const Bytes coded64x32Split = encoded(64, 32, 5, 6, true, 0);
  struct Case {
    const char* name;
    HeaderFields stream;
    Bytes frame;
    LRESULT answer;
    bool outputKept = true;  // false: a coded frame may fail part way through the picture
  };
  const HeaderFields stream320x240 = {
      .compression = kFourCCDrk1, .width = 320, .height = 240, .streamFlags = 0x800004};
  const Case cases[] = {
      // Frame headers the stream cannot show: skipped.
      {"mode0", stream320x240, header(0x000000, 320, 240, frame320x240), kIcErrOk},
      {"largerThanTheStream", stream320x240, header(0x500000, 352, 288, frame320x240), kIcErrOk},
      {"widerThanTheStream", stream320x240, header(0x500000, 321, 240, frame320x240), kIcErrOk},
      {"tallerThanTheStream", stream320x240, header(0x500000, 320, 241, frame320x240), kIcErrOk},
      {"width3", stream320x240, header(0x500000, 3, 240, frame320x240), kIcErrOk},
      {"height0", stream320x240, header(0x200000, 320, 0, frame320x240), kIcErrOk},
      {"packed2x2", stream320x240, header(0x100000, 2, 2, frame320x240), kIcErrOk},
      // Streams above the largest frame are refused; the largest skips its mode-0 frame.
      {"stream1281x720",
       {.compression = kFourCCDrk1, .width = 1281, .height = 720, .streamFlags = 0x4},
       Bytes(8, 0),
       kIcErrBadParam},
      {"stream640x1025",
       {.compression = kFourCCDrk1, .width = 640, .height = 1025, .streamFlags = 0x4},
       Bytes(8, 0),
       kIcErrBadParam},
      {"stream640x1025TopDown",
       {.compression = kFourCCDrk1, .width = 640, .height = -1025, .streamFlags = 0x4},
       Bytes(8, 0),
       kIcErrBadParam},
      {"stream1280x1024",
       {.compression = kFourCCDrk1, .width = 1280, .height = 1024, .streamFlags = 0x4},
       Bytes(8, 0),
       kIcErrOk},
      // Uncoded payloads are read for the size their header states and no further; a frame cut
      // short fails before anything is written.
      {"yuy2PayloadCutShort",
       {.compression = kFourCCDrk1,
        .width = 32,
        .height = 16,
        .sizeImage = 1024,
        .streamFlags = 0x4},
       encoded(32, 16, 11, 2, false, 1),
       kIcErrInternal},
      {"packedCutShort",
       {.compression = kFourCCDrk1,
        .width = 32,
        .height = 16,
        .sizeImage = 1024,
        .streamFlags = 0x4},
       encoded(32, 16, 11, 1, false, 1),
       kIcErrInternal},
      {"packedSplitCutShort",
       {.compression = kFourCCDrk1,
        .width = 32,
        .height = 16,
        .sizeImage = 1024,
        .streamFlags = 0x4},
       encoded(32, 16, 11, 1, true, 1),
       kIcErrInternal},
      {"headerOnly7Bytes",
       {.compression = kFourCCDrk1,
        .width = 32,
        .height = 16,
        .sizeImage = 1024,
        .streamFlags = 0x4},
       encoded(32, 16, 11, 2, false, 2 * 32 * 16 + 1),
       kIcErrInternal},
      // At 16 bits the format rules already refuse a YUY2 input one byte short.
      {"yuy2InputCutShort",
       {.compression = kFourCCYuy2,
        .width = 32,
        .height = 16,
        .sizeImage = 1024,
        .streamFlags = 0x4},
       Bytes(picture32x16.begin(), picture32x16.end() - 1),
       kIcErrBadFormat},
      // 12 bits per pixel passes the format rules with three quarters of the picture.
      {"yuy2InputBits12",
       {.compression = kFourCCYuy2,
        .width = 32,
        .height = 8,
        .bits = 12,
        .sizeImage = 32 * 8 * 3 / 2},
       Bytes(32 * 8 * 3 / 2, 0x40),
       kIcErrInternal},
      // Coded frames cut to half their size.
      {"codedCutShort",
       {.compression = kFourCCDrk1, .width = 64, .height = 32, .streamFlags = 0x800000},
       Bytes(coded64x32.begin(), coded64x32.begin() + coded64x32.size() / 2),
       kIcErrInternal,
       false},
      {"codedSplitCutShort",
       {.compression = kFourCCDrk1, .width = 64, .height = 32, .streamFlags = 0x800000},
       Bytes(coded64x32Split.begin(), coded64x32Split.begin() + coded64x32Split.size() / 2),
       kIcErrInternal,
       false},
      // Coded modes 4 and 12 have no decode tables. (A stream without the coded-frames flag gets
      // its tables at its first coded frame, and a mirrored one without the buffer its buffer:
      // FramesOfAStreamThatLostItsFlagsGetTheirTablesAndBuffer, MirroredUncodedStreams...)
      {"codedMode4", stream320x240, header(0x400000, 320, 240, frame320x240), kIcErrInternal},
      {"codedMode12", stream320x240, header(0xC00000, 320, 240, frame320x240), kIcErrInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCodec codec(c.stream.compression);
    const BITMAPINFOHEADER input = MakeHeader(c.stream);
    const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, c.stream.width, c.stream.height);
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    const Bytes frame(c.frame.begin(), c.frame.end());  // exactly its size
    Bytes picture(output.biSizeImage, 0xEE);
    EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), c.answer);
    if (c.outputKept) {
      EXPECT_EQ(picture, Bytes(output.biSizeImage, 0xEE));
    }
    EXPECT_EQ(frame, c.frame);
  }
}

// Editors and remuxers rewrite biXPelsPerMeter as 0, losing the flags that have the beginning
// build the decode tables and the buffer. The first coded (or packed 4:1:1) frame builds what it
// needs: every frame decodes as in a stream that states its flags, and a frame that cannot get
// the memory answers ICERR_MEMORY with nothing written.
TEST_F(RenderTest, FramesOfAStreamThatLostItsFlagsGetTheirTablesAndBuffer) {
  constexpr int kWidth = 32, kHeight = 8;
  const Bytes source = MakePicture(kWidth, kHeight, 2);
  struct Case {
    DWORD lostFlags;  // what the stream states instead of 0x800004
    DWORD output;
    WORD bits;
  };
  const Case cases[] = {{0, kFourCCYuy2, 16}, {0x4, kFourCCYuy2, 16}, {0, kBiRgb, 24},
                        {0, kFourCCUyvy, 16}, {0x40, kBiRgb, 32},     {0, kFourCCYv12, 12}};
  for (const Case& c : cases) {
    for (int mode : {1, 5, 6, 7}) {
      // A packed frame needs only the buffer, which a stream stating 0x4 has.
      if (mode == 1 && (c.lostFlags & 0x4)) continue;
      SCOPED_TRACE(testing::Message()
                   << std::hex << c.lostFlags << " " << c.output << " mode " << std::dec << mode);
      EncodeOptions options;
      options.mode = mode;
      const Bytes frame = Encode(source, kWidth, kHeight, options).frame;
      BITMAPINFOHEADER output = PackedOutput(c.output, kWidth, kHeight);
      output.biBitCount = c.bits;
      output.biSizeImage = static_cast<DWORD>(kWidth * kHeight * c.bits / 8);
      Bytes expected(output.biSizeImage, 0xEE);
      {
        ScopedCodec stated(kFourCCDrk1);
        const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                                   .width = kWidth,
                                                   .height = kHeight,
                                                   .streamFlags = 0x800004 | (c.lostFlags & 0x40)});
        ASSERT_EQ(Begin(stated, input, output), kIcErrOk);
        ASSERT_EQ(DecompressFrame(stated, input, frame, output, &expected), kIcErrOk);
      }
      ScopedCodec codec(kFourCCDrk1);
      const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                                 .width = kWidth,
                                                 .height = kHeight,
                                                 .streamFlags = c.lostFlags});
      ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
      // The first frame meets a shortage of memory, the next ones do not.
      Bytes picture(output.biSizeImage, 0xEE);
      platform::testing::FailAllocationAfter(0);
      EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), kIcErrMemory);
      platform::testing::FailAllocationAfter(-1);
      EXPECT_EQ(picture, Bytes(output.biSizeImage, 0xEE));
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), kIcErrOk);
        EXPECT_EQ(picture, expected);
      }
    }
  }
}

TEST_F(RenderTest, FramesCodedSmallerAreStretchedToTheStream) {
  constexpr int kStreamWidth = 320, kStreamHeight = 240;
  struct Case {
    int width;
    int height;
    int mode;
    DWORD output;
  };
  const Case cases[] = {{160, 120, 5, kFourCCYuy2},
                        {64, 60, 6, kFourCCUyvy},
                        {160, 120, 1, kFourCCUyvy},
                        {320, 120, 2, kFourCCYuy2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.mode);
    ScopedCodec codec(kFourCCDrk1);
    const Bytes source = MakePicture(c.width, c.height, 9);
    EncodeOptions options;
    options.mode = c.mode;
    const EncodedFrame encoded = Encode(source, c.width, c.height, options);
    const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                               .width = kStreamWidth,
                                               .height = kStreamHeight,
                                               .streamFlags = 0x800004});
    const BITMAPINFOHEADER output = PackedOutput(c.output, kStreamWidth, kStreamHeight);
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    Bytes picture(output.biSizeImage, 0xEE);
    ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, output, &picture), kIcErrOk);
    Layout layout;
    layout.reverseRows = c.mode >= 4;
    layout.uyvy = c.output == kFourCCUyvy;
    const Bytes stretched =
        StretchByHand(encoded.reconstruction, c.width, c.height, kStreamWidth, kStreamHeight);
    EXPECT_EQ(picture, Arrange(stretched, kStreamWidth, kStreamHeight, layout));
  }
}

// Packed 4:1:1 frames have a scaling slot of their own: a mode-1 frame between two coded frames of
// the same size sets up slot 1 and leaves slot 0 as it was.
TEST_F(RenderTest, PackedFramesKeepTheirOwnScalingSlot) {
  constexpr int kStreamWidth = 160, kStreamHeight = 120, kWidth = 80, kHeight = 60;
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                             .width = kStreamWidth,
                                             .height = kStreamHeight,
                                             .streamFlags = 0x800004});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kStreamWidth, kStreamHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  const std::uint8_t* slot0Table = nullptr;
  int frameIndex = 0;
  for (int mode : {5, 1, 7}) {
    SCOPED_TRACE(mode);
    const Bytes source = MakePicture(kWidth, kHeight, static_cast<std::uint32_t>(mode));
    EncodeOptions options;
    options.mode = mode;
    const EncodedFrame encoded = Encode(source, kWidth, kHeight, options);
    Bytes picture(output.biSizeImage, 0xEE);
    ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, output, &picture), kIcErrOk);
    Layout layout;
    layout.reverseRows = mode >= 4;
    EXPECT_EQ(picture, Arrange(StretchByHand(encoded.reconstruction, kWidth, kHeight, kStreamWidth,
                                             kStreamHeight),
                               kStreamWidth, kStreamHeight, layout));
    if (frameIndex == 0) slot0Table = codec.decompressor().scaling[0].tables[kHorizontal];
    ASSERT_NE(slot0Table, nullptr);
    EXPECT_EQ(codec.decompressor().scaling[0].tables[kHorizontal], slot0Table);
    EXPECT_EQ(codec.decompressor().scaling[0].codedSize.width, kWidth);
    ++frameIndex;
  }
  EXPECT_EQ(codec.decompressor().scaling[1].codedSize.width, kWidth);
  EXPECT_NE(codec.decompressor().scaling[1].tables[kHorizontal], nullptr);
}

// A coded frame whose output needs the YUY2 buffer (here a UYVY output with mirror) after the
// writer for a fused route was chosen: the tables are rebuilt for the YUY2 writer, once.
TEST_F(RenderTest, FallbackFromTheFusedWriterRebuildsTablesOnce) {
  constexpr int kStreamWidth = 64, kStreamHeight = 32, kWidth = 32, kHeight = 32;
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                             .width = kStreamWidth,
                                             .height = kStreamHeight,
                                             .streamFlags = 0x800000});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCUyvy, kStreamWidth, kStreamHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  EXPECT_EQ(codec.ordinary().outputMode, kOutputUyvy);
  const DecodeTables* tables = codec.ordinary().decodeTables[1];
  for (int frame = 0; frame < 2; ++frame) {
    const Bytes source = MakePicture(kWidth, kHeight, static_cast<std::uint32_t>(frame));
    EncodeOptions options;
    options.mode = 5;
    const EncodedFrame encoded = Encode(source, kWidth, kHeight, options);
    Bytes picture(output.biSizeImage, 0xEE);
    ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, output, &picture), kIcErrOk);
    EXPECT_EQ(codec.ordinary().outputMode, kOutputYuy2);
    EXPECT_EQ(codec.ordinary().decodeTables[1], tables);  // refilled in place
    Layout layout;
    layout.reverseRows = true;
    layout.uyvy = true;
    EXPECT_EQ(picture, Arrange(StretchByHand(encoded.reconstruction, kWidth, kHeight, kStreamWidth,
                                             kStreamHeight),
                               kStreamWidth, kStreamHeight, layout));
  }
}

// Mirroring works in the YUY2 buffer only, never in the caller's input. A mirrored uncoded stream
// that does not ask for the buffer (drkplay encode --yuy2 --mirror writes one) gets it at its
// first frame: its frames are the mirrored payload, not skipped ones.
TEST_F(RenderTest, MirroredUncodedStreamsGetTheBufferAtTheirFirstFrame) {
  constexpr int kWidth = 32, kHeight = 8;
  EncodeOptions options;
  options.mode = 2;
  const EncodedFrame encoded = Encode(MakePicture(kWidth, kHeight, 6), kWidth, kHeight, options);
  const Bytes& frame = encoded.frame;
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x20});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  const Bytes sent = frame;
  Bytes picture(output.biSizeImage, 0xEE);
  EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), kIcErrOk);
  Layout layout;
  layout.mirror = true;
  EXPECT_EQ(picture, Arrange(encoded.reconstruction, kWidth, kHeight, layout));
  EXPECT_EQ(frame, sent);
}

// A top-down DRK1 stream is shown as its bottom-up twin.
TEST_F(RenderTest, TopDownDrk1StreamsDecodeLikeBottomUpOnes) {
  constexpr int kWidth = 32, kHeight = 16;
  const Bytes source = MakePicture(kWidth, kHeight, 4);
  for (int mode : {2, 6}) {
    SCOPED_TRACE(mode);
    EncodeOptions options;
    options.mode = mode;
    const EncodedFrame encoded = Encode(source, kWidth, kHeight, options);
    Bytes pictures[2];
    for (int sign : {1, -1}) {
      ScopedCodec codec(kFourCCDrk1);
      const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                                 .width = kWidth,
                                                 .height = sign * kHeight,
                                                 .streamFlags = 0x800000});
      const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, sign * kHeight);
      ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
      Bytes& picture = pictures[sign > 0 ? 0 : 1];
      picture.assign(output.biSizeImage, 0xEE);
      ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, output, &picture), kIcErrOk);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    Layout layout;
    layout.reverseRows = mode >= 4;
    EXPECT_EQ(pictures[0], Arrange(encoded.reconstruction, kWidth, kHeight, layout));
  }
}

}  // namespace
}  // namespace drk::test
