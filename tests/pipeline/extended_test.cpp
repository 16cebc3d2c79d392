// SPDX-License-Identifier: BSD-2-Clause
// The extended decompression messages through DriverProc: placing the picture in a larger bitmap
// for every output and both row orders, the implicit beginning, null frames, the sequence's life
// beside the ordinary one, the refusals of scaling and of rectangles outside the bitmap, and the
// shared yuy2Buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/testing.h"
#include "tests/pipeline/extended_test_support.h"

namespace drk::test {
namespace {

using namespace msg;

constexpr std::uint8_t kFill = 0xA5;
constexpr std::size_t kGuard = 64;

class ExtendedTest : public RegistryTest {};

struct SourceKind {
  const char* name;
  DWORD compression;
  DWORD flags;
  int mode;  // DRK1 frame mode; 0 for a YUY2 source
};
constexpr SourceKind kCoded{"coded", kFourCCDrk1, kCodedStream, 5};
constexpr SourceKind kUncoded{"uncoded", kFourCCDrk1, 0, 2};
constexpr SourceKind kPacked411{"packed411", kFourCCDrk1, 0x4, 1};
constexpr SourceKind kYuy2Source{"yuy2", kFourCCYuy2, 0, 0};

struct OutputKind {
  const char* name;
  DWORD compression;
  WORD bits;
  std::uint32_t masks[3];
};
constexpr OutputKind kOutputs[] = {
    {"YUY2", kFourCCYuy2, 16, {}},
    {"UYVY", kFourCCUyvy, 16, {}},
    {"YV12", kFourCCYv12, 12, {}},
    {"I420", kFourCCI420, 12, {}},
    {"IYUV", kFourCCIyuv, 12, {}},
    {"YVU9", kFourCCYvu9, 9, {}},
    {"RGB16", kBiRgb, 16, {}},
    {"RGB24", kBiRgb, 24, {}},
    {"RGB32", kBiRgb, 32, {}},
    {"BITFIELDS16", kBiBitfields, 16, {0xF800, 0x7E0, 0x1F}},
    {"BITFIELDS32", kBiBitfields, 32, {0xFF0000, 0xFF00, 0xFF}},
};

struct Stream {
  BITMAPINFOHEADER header;
  Bytes frame;
};

Stream MakeStream(const SourceKind& kind, int width, int height, std::uint32_t seed) {
  const Bytes picture = TestPicture(width, height, seed);
  Stream s;
  s.frame = kind.mode == 0 ? picture : TestFrame(picture, width, height, kind.mode);
  s.header = MakeHeader({.compression = kind.compression,
                         .width = width,
                         .height = height,
                         .sizeImage = static_cast<DWORD>(s.frame.size()),
                         .streamFlags = kind.flags});
  return s;
}

// One extended call on `stream`: its header as the source, a destination of the stream's size at
// (0, 0) unless one is given, the bitmap filled with kFill, and the record that joins them.
struct ExtendedCall {
  ExtendedCall(const Stream& stream, DWORD compression, WORD bits, DWORD flags = 0)
      : ExtendedCall(
            stream,
            MakeDestination(compression, bits, stream.header.biWidth, stream.header.biHeight), 0, 0,
            flags) {}
  ExtendedCall(const Stream& stream, const Destination& destination, int x, int y, DWORD flags = 0)
      : source(stream.header),
        d(destination),
        bitmap(d.header.biSizeImage, kFill),
        record(ExRecord(&source, stream.frame, &d.header, &bitmap, x, y, flags)) {}
  ExtendedCall(const ExtendedCall&) = delete;
  ExtendedCall& operator=(const ExtendedCall&) = delete;
  bool BitmapUntouched() const { return bitmap == Bytes(d.header.biSizeImage, kFill); }

  BITMAPINFOHEADER source;
  Destination d;
  Bytes bitmap;
  ICDECOMPRESSEX record;
};

// The bitmap the extended path must leave: the ordinary output's rows at (x, y), all else as
// filled. For planar outputs only the luma rows of the picture are given (`lumaOnly`).
Bytes ExpectedPlacement(const Bytes& ordinary, const BitmapShape& picture,
                        const BitmapShape& bitmap, int bitmapHeight, int x, int y, int rows,
                        int pixelBytes) {
  Bytes expected(bitmap.bytes + kGuard, kFill);
  for (int m = 0; m < rows; ++m) {
    std::memcpy(&expected[PlacedRow(bitmapHeight, y, m) * bitmap.stride +
                          static_cast<std::size_t>(x * pixelBytes)],
                &ordinary[static_cast<std::size_t>(m) * picture.rowBytes], picture.rowBytes);
  }
  return expected;
}

// Every output, both row orders, every kind of source: the rows the ordinary path writes appear
// at (x, y) of the larger bitmap, padded rows and all, and nothing else is written. The first
// decompress begins the sequence by itself.
TEST_F(ExtendedTest, EveryOutputIsPlacedAtItsPosition) {
  constexpr int kWidth = 16, kHeight = 8, kBitmapWidth = 27, kBitmapRows = 13, kX = 5, kY = 3;
  for (const SourceKind& kind : {kCoded, kUncoded, kPacked411, kYuy2Source}) {
    Stream stream = MakeStream(kind, kWidth, kHeight, 7);
    for (const OutputKind& out : kOutputs) {
      for (int sign : {1, -1}) {
        SCOPED_TRACE(std::string(kind.name) + " to " + out.name + (sign > 0 ? " up" : " down"));
        const Bytes ordinary =
            DecodeOrdinary(stream.header, stream.frame, out.compression, out.bits, out.masks);
        const bool planar = IsPlanarFourCC(out.compression);
        const BitmapShape pictureShape = ShapeOf(out.compression, out.bits, kWidth, kHeight, false);

        ScopedCodec codec(kind.compression);
        Destination d = MakeDestination(out.compression, out.bits, kBitmapWidth, sign * kBitmapRows,
                                        out.masks[0], out.masks[1], out.masks[2]);
        const BitmapShape shape =
            ShapeOf(out.compression, out.bits, kBitmapWidth, kBitmapRows, true);
        Bytes bitmap(shape.bytes + kGuard, kFill);
        ICDECOMPRESSEX record = ExRecord(&stream.header, stream.frame, &d.header, &bitmap, kX, kY);
        ASSERT_EQ(SendEx(codec, kIcmDecompressExQuery, record), kIcErrOk);
        ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
        EXPECT_EQ(codec.extended().begun, 1u);

        const Bytes expected =
            ExpectedPlacement(ordinary, pictureShape, shape, d.header.biHeight, kX, kY, kHeight,
                              PixelBytesOf(out.compression, out.bits));
        if (!planar) {
          EXPECT_EQ(bitmap, expected);
          continue;
        }
        // Planar: the luma rows of the picture, and nothing beyond the bitmap.
        for (int m = 0; m < kHeight; ++m) {
          const std::size_t at = PlacedRow(d.header.biHeight, kY, m) * shape.stride + kX;
          EXPECT_EQ(Bytes(bitmap.begin() + at, bitmap.begin() + at + kWidth),
                    Bytes(expected.begin() + at, expected.begin() + at + kWidth))
              << "luma row " << m;
        }
        EXPECT_EQ(Bytes(bitmap.end() - kGuard, bitmap.end()), Bytes(kGuard, kFill));
      }
    }
  }
}

// xDst 10, yDst 20 in a 32-bit bitmap: the source's first row starts at 20 rows and 40 bytes, or,
// for a negative height, 20 rows before the last row, with the rows going down in memory.
TEST_F(ExtendedTest, TheOriginMovesByRowsAndPixels) {
  constexpr int kWidth = 8, kHeight = 4, kBitmapWidth = 30, kBitmapRows = 30;
  const Stream stream = MakeStream(kYuy2Source, kWidth, kHeight, 3);
  const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kBiRgb, 32);
  constexpr std::size_t kStride = 4 * kBitmapWidth;
  constexpr std::size_t kRowBytes = 4 * kWidth;
  struct Case {
    int height;
    std::size_t firstRow;  // byte offset of the picture's first row
    std::ptrdiff_t step;   // from one picture row to the next
  };
  const Case cases[] = {
      {kBitmapRows, 20 * kStride + 40, static_cast<std::ptrdiff_t>(kStride)},
      {-kBitmapRows, (kBitmapRows - 1 - 20) * kStride + 40, -static_cast<std::ptrdiff_t>(kStride)},
  };
  for (const Case& c : cases) {
    ScopedCodec codec(kFourCCYuy2);
    ExtendedCall call(stream, MakeDestination(kBiRgb, 32, kBitmapWidth, c.height), 10, 20);
    ASSERT_EQ(call.bitmap.size(), kStride * kBitmapRows);
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
    for (int r = 0; r < kHeight; ++r) {
      const std::size_t at =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.firstRow) + r * c.step);
      EXPECT_EQ(0, std::memcmp(&call.bitmap[at], &ordinary[r * kRowBytes], kRowBytes))
          << "row " << r;
    }
  }
}

// The row reversal that an ordinary YUY2 sequence sets up under the MicrosoftYUY2 setting applies
// to the extended path too, inside the placed rectangle.
TEST_F(ExtendedTest, TheOrdinarySequencesRowReversalAppliesHere) {
  constexpr int kWidth = 8, kHeight = 4, kBitmapWidth = 12, kBitmapRows = 9, kX = 2, kY = 3;
  const Stream stream = MakeStream(kYuy2Source, kWidth, kHeight, 12);
  const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16);
  for (int sign : {1, -1}) {
    ScopedCodec codec(kFourCCYuy2);
    ExtendedCall call(stream, MakeDestination(kFourCCYuy2, 16, kBitmapWidth, sign * kBitmapRows),
                      kX, kY);
    Destination plain = MakeDestination(kFourCCYuy2, 16, kWidth, kHeight);
    {
      const ScopedSetting microsoftYuy2(Settings().microsoftYuy2, 1);
      ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&call.source), Param(&plain.header)),
                kIcErrOk);
      ASSERT_EQ(codec.decompressor().yuy2FlipRows, 1u);
    }

    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
    Bytes expected(call.bitmap.size(), kFill);
    for (int m = 0; m < kHeight; ++m) {
      std::memcpy(
          &expected[PlacedRow(call.d.header.biHeight, kY, kHeight - 1 - m) * 2 * kBitmapWidth +
                    2 * kX],
          &ordinary[static_cast<std::size_t>(m) * 2 * kWidth], 2 * kWidth);
    }
    EXPECT_EQ(call.bitmap, expected) << (sign > 0 ? "bottom-up" : "top-down");
  }
}

// Null and hurry-up frames draw nothing, begun or not; a scaled destination is refused by the
// query, the beginning and the frame alike. The bitmap is never written.
TEST_F(ExtendedTest, CallsThatDrawNothing) {
  struct Case {
    const char* name;
    std::uint32_t seed;
    DWORD flags;
    LONG dxDst;  // 0: the source's width
    LRESULT query, frame, begin;
  };
  const Case cases[] = {
      {"nullFrame", 1, kIcDecompressNullFrame, 0, kIcErrOk, kIcErrOk, kIcErrOk},
      {"hurryUp", 1, kIcDecompressHurryUp, 0, kIcErrOk, kIcErrOk, kIcErrOk},
      {"scaled", 5, 0, 8, kIcErrBadFormat, kIcErrBadFormat, kIcErrBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stream stream = MakeStream(kCoded, 16, 8, c.seed);
    ScopedCodec codec(kFourCCDrk1);
    ExtendedCall call(stream, kFourCCYuy2, 16, c.flags);
    if (c.dxDst != 0) call.record.dxDst = c.dxDst;
    EXPECT_EQ(SendEx(codec, kIcmDecompressExQuery, call.record), c.query);
    EXPECT_EQ(SendEx(codec, kIcmDecompressEx, call.record), c.frame);  // before a beginning
    EXPECT_EQ(codec.extended().begun, 0u);
    ICDECOMPRESSEX begin = call.record;
    begin.dwFlags = 0;
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, begin), c.begin);
    EXPECT_EQ(codec.extended().begun, c.begin == kIcErrOk ? 1u : 0u);
    EXPECT_EQ(SendEx(codec, kIcmDecompressEx, call.record), c.frame);  // after it
    EXPECT_TRUE(call.BitmapUntouched());
  }
}

// An ordinary end (or beginning) ends the extended sequence too; the next extended decompress
// begins it again and decodes.
TEST_F(ExtendedTest, TheSequenceBeginsAgainAfterAnOrdinaryEnd) {
  const Stream stream = MakeStream(kCoded, 16, 8, 2);
  const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16);
  ScopedCodec codec(kFourCCDrk1);
  ExtendedCall call(stream, kFourCCYuy2, 16);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
  ASSERT_NE(codec.extended().decodeTables[1], nullptr);

  BITMAPINFOHEADER output = call.d.header;
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&call.source), Param(&output)), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
  ASSERT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
  EXPECT_EQ(codec.extended().decodeTables[1], nullptr);

  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 1u);
  EXPECT_EQ(call.bitmap, ordinary);
  EXPECT_EQ(SendEx(codec, kIcmDecompressExEnd, call.record), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
}

// The same headers keep the sequence; other headers on a frame begin it anew with them.
TEST_F(ExtendedTest, ABeginWithTheSameHeadersChangesNothing) {
  const Stream stream = MakeStream(kCoded, 16, 8, 4);
  ScopedCodec codec(kFourCCDrk1);
  ExtendedCall call(stream, kBiRgb, 24);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
  const DecodeTables* tables = codec.extended().decodeTables[1];
  const ConversionTables* conversion = codec.extended().conversionTables;
  call.source.biSizeImage += 100;  // image size and colour counts are no change
  call.source.biClrUsed = 5;
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
  EXPECT_EQ(codec.extended().decodeTables[1], tables);
  EXPECT_EQ(codec.extended().conversionTables, conversion);

  // A 32-bit destination on a frame: begun again, with tables for it.
  ExtendedCall call32(stream, kBiRgb, 32);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call32.record), kIcErrOk);
  EXPECT_EQ(codec.extended().destination.biBitCount, 32);
  EXPECT_EQ(call32.bitmap, DecodeOrdinary(stream.header, stream.frame, kBiRgb, 32));
}

// The picture must lie inside the bitmap: refused at the beginning, and on every frame, since the
// position may move from frame to frame without a new beginning.
TEST_F(ExtendedTest, RectanglesOutsideTheBitmapAreRefused) {
  constexpr int kWidth = 16, kHeight = 8, kBitmapWidth = 20, kBitmapRows = 10;
  const Stream stream = MakeStream(kCoded, kWidth, kHeight, 6);
  const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16);
  struct Position {
    int x, y;
    LRESULT answer;
  };
  const Position positions[] = {{4, 2, kIcErrOk},        {5, 0, kIcErrBadParam},
                                {0, 3, kIcErrBadParam},  {-1, 0, kIcErrBadParam},
                                {0, -1, kIcErrBadParam}, {0x7FFFFFF0, 0, kIcErrBadParam}};
  for (int sign : {1, -1}) {
    ScopedCodec codec(kFourCCDrk1);
    ExtendedCall call(stream, MakeDestination(kFourCCYuy2, 16, kBitmapWidth, sign * kBitmapRows), 0,
                      0);
    ICDECOMPRESSEX& record = call.record;
    Bytes& bitmap = call.bitmap;
    for (const Position& p : positions) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      ICDECOMPRESSEX placed = record;
      placed.xDst = p.x;
      placed.yDst = p.y;
      EXPECT_EQ(SendEx(codec, kIcmDecompressExBegin, placed), p.answer);
    }
    // Begun at (0, 0); frames then move.
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
    const DecodeTables* tables = codec.extended().decodeTables[1];
    for (const Position& p : positions) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " on a frame");
      std::fill(bitmap.begin(), bitmap.end(), kFill);
      record.xDst = p.x;
      record.yDst = p.y;
      ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), p.answer);
      Bytes expected(bitmap.size(), kFill);
      if (p.answer == kIcErrOk) {
        const BitmapShape picture = ShapeOf(kFourCCYuy2, 16, kWidth, kHeight, false);
        const BitmapShape shape = ShapeOf(kFourCCYuy2, 16, kBitmapWidth, kBitmapRows, true);
        expected = ExpectedPlacement(ordinary, picture, shape, call.d.header.biHeight, p.x, p.y,
                                     kHeight, 2);
        expected.resize(bitmap.size());
      }
      EXPECT_EQ(bitmap, expected);
      EXPECT_EQ(codec.extended().decodeTables[1], tables);  // no new beginning
    }
  }
}

// The buffer is shared with the ordinary sequence: an extended source larger than the buffer the
// ordinary sequence made gets a buffer of its own size (320 x 240 x 2 + 4 bytes); a smaller one
// keeps it. The extended end leaves the buffer.
TEST_F(ExtendedTest, TheSharedBufferFitsTheLargerStream) {
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER small =
      MakeHeader({.compression = kFourCCDrk1, .width = 160, .height = 120, .streamFlags = 0x4});
  Destination smallOut = MakeDestination(kFourCCYuy2, 16, 160, 120);
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&small), Param(&smallOut.header)), kIcErrOk);
  ASSERT_NE(codec.decompressor().yuy2Buffer, nullptr);

  const Stream stream = MakeStream(kPacked411, 320, 240, 8);
  ExtendedCall call(stream, kFourCCYuy2, 16);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2BufferBytes, 153604u);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
  EXPECT_EQ(call.bitmap, DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16));

  std::uint8_t* buffer = codec.decompressor().yuy2Buffer;
  ASSERT_EQ(SendEx(codec, kIcmDecompressExEnd, call.record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
  EXPECT_EQ(codec.extended().conversionTables, nullptr);

  const Stream smaller = MakeStream(kPacked411, 64, 48, 9);
  ExtendedCall smallCall(smaller, kFourCCYuy2, 16);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, smallCall.record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
}

// No memory at the beginning: ICERR_MEMORY, the sequence stays ended and keeps no block.
TEST_F(ExtendedTest, ABeginningWithoutMemoryKeepsNothing) {
  const Stream stream = MakeStream(kCoded, 16, 8, 10);
  for (int failAt = 0; failAt < 6; ++failAt) {
    SCOPED_TRACE(failAt);
    ScopedCodec codec(kFourCCDrk1);
    const ExtendedCall call(stream, kBiRgb, 24);
    const long live = platform::testing::LiveAllocations();
    platform::testing::FailAllocationAfter(failAt);
    const LRESULT answer = SendEx(codec, kIcmDecompressExBegin, call.record);
    platform::testing::FailAllocationAfter(-1);
    if (answer == kIcErrOk) break;  // every block was had before the failure point
    EXPECT_EQ(answer, kIcErrMemory);
    EXPECT_EQ(codec.extended().begun, 0u);
    EXPECT_EQ(codec.extended().conversionTables, nullptr);
    EXPECT_EQ(codec.extended().decodeTables[1], nullptr);
    EXPECT_EQ(platform::testing::LiveAllocations(), live);
  }
}

// A display without a system palette (any but an 8-bit screen) gives nothing to realise: the 8-bit
// output is the ordinary one, from every kind of source, before and after ICM_DRAW_REALIZE.
TEST_F(ExtendedTest, EightBitOutputWithoutASystemPaletteIsTheOrdinaryOne) {
  if (platform::ScreenBitsPerPixel() == 8) GTEST_SKIP() << "this display has a system palette";
  for (const SourceKind& kind : {kCoded, kUncoded, kPacked411, kYuy2Source}) {
    SCOPED_TRACE(kind.name);
    const Stream stream = MakeStream(kind, 16, 8, 12);
    const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kBiRgb, 8);
    ScopedCodec codec(kind.compression);
    ExtendedCall call(stream, kBiRgb, 8);
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, call.record), kIcErrOk);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
    EXPECT_EQ(call.bitmap, ordinary);
    HDC dc = platform::GetDesktopContext();
    EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
    platform::ReleaseDesktopContext(dc);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, call.record), kIcErrOk);
    EXPECT_EQ(call.bitmap, ordinary);
  }
}

// ICM_DRAW_REALIZE always succeeds; without an 8-bit extended sequence it changes nothing.
TEST_F(ExtendedTest, DrawRealizeWithoutAnEightBitSequenceChangesNothing) {
  ScopedCodec codec(kFourCCDrk1);
  HDC dc = platform::GetDesktopContext();
  EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);

  const Stream stream = MakeStream(kCoded, 16, 8, 11);
  ExtendedCall before(stream, kBiRgb, 24);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, before.record), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
  ExtendedCall after(stream, kBiRgb, 24);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, after.record), kIcErrOk);
  EXPECT_EQ(after.bitmap, before.bitmap);
  platform::ReleaseDesktopContext(dc);
}

}  // namespace
}  // namespace drk::test
