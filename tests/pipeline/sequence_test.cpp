// SPDX-License-Identifier: BSD-2-Clause
// The ordinary decompression sequence through DriverProc: what a beginning builds and keeps, how a
// decompress call is matched against the sequence, the implicit beginning, the calls that draw
// nothing, the end, and a beginning that runs out of memory at each of its allocations.
#include <gtest/gtest.h>

#include "decode/decoder.h"
#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;
using platform::testing::FailAllocationAfter;
using platform::testing::LiveAllocations;

// Opens a codec instance, sends it a beginning, frames and an end, and checks both the answers and
// the sequence the instance then holds. Begin builds tables and buffers for a pair of headers, a
// frame is matched against that pair and begins the sequence again when its input header has
// changed, and kIcmDecompressEnd releases what was built. The begun flag, the table and buffer
// pointers and the live allocation count show whether a call kept, replaced or dropped the
// sequence. Coded source pictures are 32 x 16.
class SequenceTest : public RegistryTest {
 protected:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 16;
  // Hands back the coded frame alone and drops the reconstruction, so it suits tests that check
  // answers and state; a test that compares pixels has to call Encode itself.
  static Bytes CodedFrame(int mode = 5) {
    EncodeOptions options;
    options.mode = mode;
    return Encode(MakePicture(kWidth, kHeight, 1), kWidth, kHeight, options).frame;
  }
};

TEST_F(SequenceTest, CallsThatDrawNothing) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  const Bytes frame = CodedFrame();
  // The fill value makes a stray write visible: one buffer goes through the accepted and the
  // refused calls alike and is compared with this copy afterwards.
  const Bytes untouched(output.biSizeImage, 0xEE);
  Bytes picture = untouched;
  // Before the beginning: hurry-up still succeeds, a frame does not.
  EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture, kIcDecompressHurryUp), kIcErrOk);
  // No sequence exists yet and a frame does not create the first one, so the answer is an internal
  // error; the implicit beginning needs a sequence already begun.
  EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), kIcErrInternal);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture, kIcDecompressHurryUp), kIcErrOk);
  EXPECT_EQ(DecompressFrame(codec, input, Bytes{}, output, &picture), kIcErrOk);  // image size 0
  EXPECT_EQ(picture, untouched);
  // Headers missing or not 40 bytes.
  ICDECOMPRESS record{};
  // The record is zeroed, so both header pointers are null here.
  EXPECT_EQ(codec.Send(kIcmDecompress, Param(&record), sizeof record), kIcErrBadFormat);
  BITMAPINFOHEADER shortHeader = input;
  // 36 is four bytes short of a BITMAPINFOHEADER. The output header beside it is good, so the
  // refusal comes from the input header's size.
  shortHeader.biSize = 36;
  record.lpbiInput = &shortHeader;
  record.lpbiOutput = const_cast<BITMAPINFOHEADER*>(&output);
  EXPECT_EQ(codec.Send(kIcmDecompress, Param(&record), sizeof record), kIcErrBadFormat);
  // After the end.
  EXPECT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
  EXPECT_EQ(DecompressFrame(codec, input, frame, output, &picture), kIcErrInternal);
  EXPECT_EQ(picture, untouched);
  // The instance itself must outlive the refusals and the end; only its sequence is gone.
  EXPECT_EQ(codec.Send(kValidateInstance), kIcErrOk);
}

// Changes one field of the output header at a time while the input stays the same. A mismatch in
// the output is refused and does not begin the sequence again, unlike a changed input.
TEST_F(SequenceTest, OutputHeaderMustMatchTheBeginning) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  struct Case {
    const char* name;
    void (*change)(BITMAPINFOHEADER&);
    LRESULT answer;
  };
  // For this YUY2 output the bit count and the pels per metre take no part in the match, so a
  // frame that states 24 bits with the image size unchanged is still decoded.
  const Case cases[] = {
      {"width", [](BITMAPINFOHEADER& h) { h.biWidth /= 2; }, kIcErrInternal},
      {"height", [](BITMAPINFOHEADER& h) { h.biHeight = -h.biHeight; }, kIcErrInternal},
      {"planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, kIcErrInternal},
      {"compression", [](BITMAPINFOHEADER& h) { h.biCompression = kFourCCUyvy; }, kIcErrInternal},
      {"sizeImage", [](BITMAPINFOHEADER& h) { h.biSizeImage += 2; }, kIcErrInternal},
      {"bitCount", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }, kIcErrOk},
      {"pelsPerMeter", [](BITMAPINFOHEADER& h) { h.biXPelsPerMeter = 99; }, kIcErrOk},
  };
  const Bytes frame = CodedFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that exactly one field differs from the header the sequence
    // was begun with.
    BITMAPINFOHEADER other = output;
    c.change(other);
    // Two bytes more than the output needs, so the buffer also holds the larger size stated by the
    // sizeImage case.
    Bytes picture(output.biSizeImage + 2, 0xEE);
    EXPECT_EQ(DecompressFrame(codec, input, frame, other, &picture), c.answer);
    // Holds after refusals too, which is what lets all cases share one codec and one beginning.
    EXPECT_EQ(codec.ordinary().begun, 1u);
  }
}

TEST_F(SequenceTest, BeginningAgainWithTheSameHeadersKeepsEverything) {
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800004});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  // Slot 3 stands for the decode tables. The pointers are remembered because an unchanged address,
  // together with an unchanged block count, shows that nothing was rebuilt.
  const DecodeTables* tables = codec.ordinary().decodeTables[3];
  const std::uint8_t* buffer = codec.decompressor().yuy2Buffer;
  // Without these two checks the later comparisons would also pass for a sequence that built
  // nothing, as null equals null.
  ASSERT_NE(tables, nullptr);
  ASSERT_NE(buffer, nullptr);
  // The image size and the colour counts are not a change.
  input.biSizeImage = 1234;
  input.biClrUsed = 5;
  input.biClrImportant = 6;
  const long live = LiveAllocations();
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  EXPECT_EQ(codec.ordinary().decodeTables[3], tables);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
  EXPECT_EQ(LiveAllocations(), live);
  // Neither is another image size on a frame.
  Bytes picture(output.biSizeImage);
  ASSERT_EQ(DecompressFrame(codec, input, CodedFrame(), output, &picture), kIcErrOk);
  EXPECT_EQ(codec.ordinary().decodeTables[3], tables);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
}

TEST_F(SequenceTest, WhatABeginningBuilds) {
  struct Case {
    std::uint32_t streamFlags;
    std::uint32_t chromaMode;
    DWORD output;
    std::uint16_t outputMode;
    bool tables;
    bool buffer;
  };
  // In these rows the tables follow bit 0x800000 of the stream flags, while 0x4 alone gives the
  // buffer without tables. A UYVY output normally gets kOutputUyvy, but mirroring or chroma mode 1
  // turns it into kOutputYuy2; chroma mode 3 does not.
  const Case cases[] = {
      {0x800000, 0, kFourCCYuy2, kOutputYuy2, true, true},
      {0x800000, 0, kFourCCUyvy, kOutputUyvy, true, true},
      {0x800020, 0, kFourCCUyvy, kOutputYuy2, true, true},  // mirror
      {0x800000, 1, kFourCCUyvy, kOutputYuy2, true, true},  // chroma disabled
      {0x800000, 3, kFourCCUyvy, kOutputUyvy, true, true},
      {0x4, 0, kFourCCUyvy, kOutputUyvy, false, true},
      {0x0, 0, kFourCCYv12, kOutputYuy2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.streamFlags << " " << c.chromaMode);
    ScopedCodec codec(kFourCCDrk1);
    const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                               .width = kWidth,
                                               .height = kHeight,
                                               .streamFlags = c.streamFlags,
                                               .chromaMode = c.chromaMode});
    const BITMAPINFOHEADER output = PackedOutput(c.output, kWidth, kHeight);
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    EXPECT_EQ(codec.ordinary().outputMode, c.outputMode);
    // Slot 0 stays empty even when tables are built; slots 1 to 3 are filled together or not at
    // all.
    EXPECT_EQ(codec.ordinary().decodeTables[0], nullptr);
    for (int slot = 1; slot < 4; ++slot)
      EXPECT_EQ(codec.ordinary().decodeTables[slot] != nullptr, c.tables);
    EXPECT_EQ(codec.decompressor().yuy2Buffer != nullptr, c.buffer);
    // The output is as large as the source, so no shrinking is needed and no staging frame is
    // made.
    EXPECT_EQ(codec.ordinary().stagingFrame, nullptr);
    EXPECT_EQ(codec.ordinary().begun, 1u);
    EXPECT_EQ(codec.State().fourCC, kFourCCDrk1);
    EXPECT_EQ(codec.decompressor().yuy2FlipRows, 0u);
    EXPECT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
    EXPECT_EQ(codec.ordinary().begun, 0u);
    EXPECT_EQ(codec.decompressor().yuy2Buffer, nullptr);
    EXPECT_EQ(codec.ordinary().decodeTables[1], nullptr);
  }
}

TEST_F(SequenceTest, RefusedFormatsKeepTheSequence) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  // Half the source width, 16 against 32, which is refused for this DRK1 input.
  const BITMAPINFOHEADER wrongOutput = PackedOutput(kFourCCYuy2, kWidth / 2, kHeight);
  EXPECT_EQ(Begin(codec, input, wrongOutput), kIcErrBadFormat);
  // The input header is null here and the output header is good.
  EXPECT_EQ(codec.Send(kIcmDecompressBegin, 0, Param(&output)), kIcErrBadFormat);
  EXPECT_EQ(codec.ordinary().begun, 1u);
  // A frame whose new input is refused keeps the sequence as well.
  BITMAPINFOHEADER otherInput = input;
  // The input is now 64 wide against an output of 32. The changed input makes the frame try a new
  // beginning, and that beginning is refused for its formats.
  otherInput.biWidth = kWidth * 2;
  Bytes picture(output.biSizeImage);
  EXPECT_EQ(DecompressFrame(codec, otherInput, CodedFrame(), output, &picture), kIcErrBadFormat);
  EXPECT_EQ(codec.ordinary().begun, 1u);
  // The stored source still has the old width: formats are checked before the running sequence is
  // touched.
  EXPECT_EQ(codec.ordinary().source.biWidth, kWidth);
}

// A frame whose input header changed begins the sequence again with it before decoding.
TEST_F(SequenceTest, AChangedInputBeginsAgain) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
  const BITMAPINFOHEADER output = PackedOutput(kFourCCYuy2, kWidth, kHeight);
  ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
  EncodeOptions options;
  options.mode = 6;
  // The whole result is kept because its reconstruction is the reference for the decoded pixels
  // below.
  const EncodedFrame encoded = Encode(MakePicture(kWidth, kHeight, 8), kWidth, kHeight, options);
  // Rows in decode order and chroma disabled from this frame on.
  const BITMAPINFOHEADER changed = MakeHeader({.compression = kFourCCDrk1,
                                               .width = kWidth,
                                               .height = kHeight,
                                               .streamFlags = 0x800040,
                                               .chromaMode = 1});
  Bytes picture(output.biSizeImage, 0xEE);
  ASSERT_EQ(DecompressFrame(codec, changed, encoded.frame, output, &picture), kIcErrOk);
  // An input header carries its stream flags in biXPelsPerMeter, so this shows that the sequence
  // now holds the changed header.
  EXPECT_EQ(codec.ordinary().source.biXPelsPerMeter, 0x800040);
  Layout layout;
  // Grey is the effect of chroma mode 1. The frame that brought the change must already show it,
  // so the new beginning has to come before the decoding.
  layout.grey = true;
  EXPECT_EQ(picture, Arrange(encoded.reconstruction, kWidth, kHeight, layout));
}

// The first end finds nothing to release and the second follows an end; both succeed, so a caller
// may send it without tracking the state.
TEST_F(SequenceTest, EndingWithoutABeginningSucceeds) {
  ScopedCodec codec(kFourCCYuy2);
  EXPECT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
}

// Every allocation of a beginning may fail: each failure answers ICERR_MEMORY, leaves the sequence
// ended and keeps no block; the first run without a failure begins.
TEST_F(SequenceTest, AllocationFailureAtEveryStepOfABeginning) {
  struct Case {
    DWORD compression;
    std::uint32_t streamFlags;
    DWORD output;
    WORD bits;
    int outputWidth;
    int allocations;  // the number of blocks a beginning makes
  };
  // The counts add up from the parts: three decode tables and the YUY2 buffer make 4, the buffer
  // alone makes 1, and an RGB output adds one block of conversion tables, giving 5. The row with 0
  // succeeds on its first turn and so never sees a failure.
  const Case cases[] = {
      {kFourCCDrk1, 0x800004, kFourCCUyvy, 16, kWidth, 4},
      {kFourCCDrk1, 0x4, kFourCCUyvy, 16, kWidth, 1},
      {kFourCCYuy2, 0, kFourCCUyvy, 16, kWidth, 0},
      // Conversion tables, then the staging frame of a smaller output.
      {kFourCCDrk1, 0x800000, kBiRgb, 24, kWidth, 5},
      {kFourCCYuy2, 0, kBiRgb, 8, kWidth / 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.streamFlags << " " << c.output << " " << std::dec << c.bits);
    ScopedCodec codec(c.compression);
    const BITMAPINFOHEADER input = MakeHeader({.compression = c.compression,
                                               .width = kWidth,
                                               .height = kHeight,
                                               .sizeImage = 2 * kWidth * kHeight,
                                               .streamFlags = c.streamFlags});
    BITMAPINFOHEADER output = PackedOutput(c.output, c.outputWidth, kHeight);
    output.biBitCount = c.bits;
    // Restated because the bit count was just replaced: 24 bits at 32 x 16 give 3 * 32 * 16 = 1536
    // bytes, and 8 bits at 16 x 16 give 256.
    output.biSizeImage = static_cast<DWORD>(c.bits / 8 * c.outputWidth * kHeight);
    // Counted after the codec is open, so the instance's own blocks are part of the baseline.
    const long live = LiveAllocations();
    int failAt = 0;
    for (;; ++failAt) {
      // Bounds the loop should a beginning never succeed; the limit must stay above the largest
      // count in the table, now 5.
      ASSERT_LT(failAt, 16);
      // Lets failAt allocations through and fails the next, so 0 fails the first one.
      FailAllocationAfter(failAt);
      const LRESULT answer = Begin(codec, input, output);
      // Disarmed at once, before the checks and the buffers below allocate memory of their own.
      FailAllocationAfter(-1);
      if (answer == kIcErrOk) break;
      EXPECT_EQ(answer, kIcErrMemory);
      EXPECT_EQ(codec.ordinary().begun, 0u);
      EXPECT_EQ(LiveAllocations(), live);
      Bytes picture(output.biSizeImage);
      // A failed beginning leaves nothing to match against, so the frame is refused and does not
      // retry the beginning.
      EXPECT_EQ(DecompressFrame(codec, input, Bytes(2 * kWidth * kHeight), output, &picture),
                kIcErrInternal);
    }
    // The first success comes when as many allocations are let through as a beginning makes, so
    // failAt is then that number.
    EXPECT_EQ(failAt, c.allocations);
    // All blocks of a beginning stay until the end, with no temporary ones among them, and the
    // failed turns before it have added none.
    EXPECT_EQ(LiveAllocations(), live + c.allocations);
    EXPECT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
    EXPECT_EQ(LiveAllocations(), live);
  }
}

}  // namespace
}  // namespace drk::test
