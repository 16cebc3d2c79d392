// The extended decompression messages through DriverProc: placing the picture in a larger bitmap
// for every output and both row orders, the implicit beginning, null frames, the sequence's life
// beside the ordinary one, the refusals of scaling and of rectangles outside the bitmap, and the
// shared yuy2Buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extended/extended_test_support.h"
#include "platform/display.h"
#include "platform/testing.h"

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
  s.header =
      SourceHeader(kind.compression, width, height, kind.flags, static_cast<DWORD>(s.frame.size()));
  return s;
}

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
    BITMAPINFOHEADER source = stream.header;
    Destination d = MakeDestination(kBiRgb, 32, kBitmapWidth, c.height);
    Bytes bitmap(kStride * kBitmapRows, kFill);
    ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 10, 20);
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    for (int r = 0; r < kHeight; ++r) {
      const std::size_t at =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.firstRow) + r * c.step);
      EXPECT_EQ(0, std::memcmp(&bitmap[at], &ordinary[r * kRowBytes], kRowBytes)) << "row " << r;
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
    StoreSetting(Settings().microsoftYuy2, 1);
    BITMAPINFOHEADER source = stream.header;
    Destination plain = MakeDestination(kFourCCYuy2, 16, kWidth, kHeight);
    ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&source), Param(&plain.header)), kIcErrOk);
    ASSERT_EQ(codec.decompressor().yuy2FlipRows, 1u);
    StoreSetting(Settings().microsoftYuy2, 0);

    Destination d = MakeDestination(kFourCCYuy2, 16, kBitmapWidth, sign * kBitmapRows);
    Bytes bitmap(d.header.biSizeImage, kFill);
    ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, kX, kY);
    ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    Bytes expected(bitmap.size(), kFill);
    for (int m = 0; m < kHeight; ++m) {
      std::memcpy(
          &expected[PlacedRow(d.header.biHeight, kY, kHeight - 1 - m) * 2 * kBitmapWidth + 2 * kX],
          &ordinary[static_cast<std::size_t>(m) * 2 * kWidth], 2 * kWidth);
    }
    EXPECT_EQ(bitmap, expected) << (sign > 0 ? "bottom-up" : "top-down");
  }
}

TEST_F(ExtendedTest, NullAndHurryUpFramesDrawNothing) {
  const Stream stream = MakeStream(kCoded, 16, 8, 1);
  for (DWORD flags : {kIcDecompressNullFrame, kIcDecompressHurryUp}) {
    ScopedCodec codec(kFourCCDrk1);
    BITMAPINFOHEADER source = stream.header;
    Destination d = MakeDestination(kFourCCYuy2, 16, 16, 8);
    Bytes bitmap(d.header.biSizeImage, kFill);
    ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0, flags);
    EXPECT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);  // not begun: still nothing
    EXPECT_EQ(codec.extended().begun, 0u);
    record.dwFlags = 0;
    ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
    record.dwFlags = flags;
    EXPECT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
    EXPECT_EQ(bitmap, Bytes(d.header.biSizeImage, kFill));
  }
}

// An ordinary end (or beginning) ends the extended sequence too; the next extended decompress
// begins it again and decodes.
TEST_F(ExtendedTest, TheSequenceBeginsAgainAfterAnOrdinaryEnd) {
  const Stream stream = MakeStream(kCoded, 16, 8, 2);
  const Bytes ordinary = DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16);
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER source = stream.header;
  Destination d = MakeDestination(kFourCCYuy2, 16, 16, 8);
  Bytes bitmap(d.header.biSizeImage, kFill);
  ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  ASSERT_NE(codec.extended().decodeTables[1], nullptr);

  BITMAPINFOHEADER output = d.header;
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&source), Param(&output)), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  ASSERT_EQ(codec.Send(kIcmDecompressEnd), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
  EXPECT_EQ(codec.extended().decodeTables[1], nullptr);

  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 1u);
  EXPECT_EQ(bitmap, ordinary);
  EXPECT_EQ(SendEx(codec, kIcmDecompressExEnd, record), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);
}

// The same headers keep the sequence; other headers on a frame begin it anew with them.
TEST_F(ExtendedTest, ABeginWithTheSameHeadersChangesNothing) {
  const Stream stream = MakeStream(kCoded, 16, 8, 4);
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER source = stream.header;
  Destination d = MakeDestination(kBiRgb, 24, 16, 8);
  Bytes bitmap(d.header.biSizeImage, kFill);
  ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  const DecodeTables* tables = codec.extended().decodeTables[1];
  const ConversionTables* conversion = codec.extended().conversionTables;
  source.biSizeImage += 100;  // image size and colour counts are no change
  source.biClrUsed = 5;
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  EXPECT_EQ(codec.extended().decodeTables[1], tables);
  EXPECT_EQ(codec.extended().conversionTables, conversion);

  // A 32-bit destination on a frame: begun again, with tables for it.
  Destination d32 = MakeDestination(kBiRgb, 32, 16, 8);
  Bytes bitmap32(d32.header.biSizeImage, kFill);
  source.biSizeImage = static_cast<DWORD>(stream.frame.size());
  record = ExRecord(&source, stream.frame, &d32.header, &bitmap32, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_EQ(codec.extended().destination.biBitCount, 32);
  EXPECT_EQ(bitmap32, DecodeOrdinary(stream.header, stream.frame, kBiRgb, 32));
}

TEST_F(ExtendedTest, ScalingIsRefused) {
  const Stream stream = MakeStream(kCoded, 16, 8, 5);
  ScopedCodec codec(kFourCCDrk1);
  BITMAPINFOHEADER source = stream.header;
  Destination d = MakeDestination(kFourCCYuy2, 16, 16, 8);
  Bytes bitmap(d.header.biSizeImage, kFill);
  ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
  record.dxDst = 8;
  EXPECT_EQ(SendEx(codec, kIcmDecompressExQuery, record), kIcErrBadFormat);
  EXPECT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrBadFormat);
  EXPECT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrBadFormat);
  EXPECT_EQ(codec.extended().begun, 0u);
  EXPECT_EQ(bitmap, Bytes(d.header.biSizeImage, kFill));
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
    BITMAPINFOHEADER source = stream.header;
    Destination d = MakeDestination(kFourCCYuy2, 16, kBitmapWidth, sign * kBitmapRows);
    Bytes bitmap(d.header.biSizeImage, kFill);
    for (const Position& p : positions) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, p.x, p.y);
      EXPECT_EQ(SendEx(codec, kIcmDecompressExBegin, record), p.answer);
    }
    // Begun at (0, 0); frames then move.
    ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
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
        expected =
            ExpectedPlacement(ordinary, picture, shape, d.header.biHeight, p.x, p.y, kHeight, 2);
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
  BITMAPINFOHEADER small = SourceHeader(kFourCCDrk1, 160, 120, 0x4, 0);
  Destination smallOut = MakeDestination(kFourCCYuy2, 16, 160, 120);
  ASSERT_EQ(codec.Send(kIcmDecompressBegin, Param(&small), Param(&smallOut.header)), kIcErrOk);
  ASSERT_NE(codec.decompressor().yuy2Buffer, nullptr);

  const Stream stream = MakeStream(kPacked411, 320, 240, 8);
  BITMAPINFOHEADER source = stream.header;
  Destination d = MakeDestination(kFourCCYuy2, 16, 320, 240);
  Bytes bitmap(d.header.biSizeImage, kFill);
  ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2BufferBytes, 153604u);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_EQ(bitmap, DecodeOrdinary(stream.header, stream.frame, kFourCCYuy2, 16));

  std::uint8_t* buffer = codec.decompressor().yuy2Buffer;
  ASSERT_EQ(SendEx(codec, kIcmDecompressExEnd, record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
  EXPECT_EQ(codec.extended().conversionTables, nullptr);

  const Stream smaller = MakeStream(kPacked411, 64, 48, 9);
  BITMAPINFOHEADER smallSource = smaller.header;
  Destination d2 = MakeDestination(kFourCCYuy2, 16, 64, 48);
  Bytes bitmap2(d2.header.biSizeImage, kFill);
  record = ExRecord(&smallSource, smaller.frame, &d2.header, &bitmap2, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressExBegin, record), kIcErrOk);
  EXPECT_EQ(codec.decompressor().yuy2Buffer, buffer);
}

// No memory at the beginning: ICERR_MEMORY, the sequence stays ended and keeps no block.
TEST_F(ExtendedTest, ABeginningWithoutMemoryKeepsNothing) {
  const Stream stream = MakeStream(kCoded, 16, 8, 10);
  for (int failAt = 0; failAt < 6; ++failAt) {
    SCOPED_TRACE(failAt);
    ScopedCodec codec(kFourCCDrk1);
    BITMAPINFOHEADER source = stream.header;
    Destination d = MakeDestination(kBiRgb, 24, 16, 8);
    Bytes bitmap(d.header.biSizeImage, kFill);
    ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &bitmap, 0, 0);
    const long live = platform::testing::LiveAllocations();
    platform::testing::FailAllocationAfter(failAt);
    const LRESULT answer = SendEx(codec, kIcmDecompressExBegin, record);
    platform::testing::FailAllocationAfter(-1);
    if (answer == kIcErrOk) break;  // every block was had before the failure point
    EXPECT_EQ(answer, kIcErrMemory);
    EXPECT_EQ(codec.extended().begun, 0u);
    EXPECT_EQ(codec.extended().conversionTables, nullptr);
    EXPECT_EQ(codec.extended().decodeTables[1], nullptr);
    EXPECT_EQ(platform::testing::LiveAllocations(), live);
  }
}

// ICM_DRAW_REALIZE always succeeds; without an 8-bit extended sequence it changes nothing.
TEST_F(ExtendedTest, DrawRealizeWithoutAnEightBitSequenceChangesNothing) {
  ScopedCodec codec(kFourCCDrk1);
  HDC dc = platform::GetDesktopContext();
  EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
  EXPECT_EQ(codec.extended().begun, 0u);

  const Stream stream = MakeStream(kCoded, 16, 8, 11);
  BITMAPINFOHEADER source = stream.header;
  Destination d = MakeDestination(kBiRgb, 24, 16, 8);
  Bytes before(d.header.biSizeImage, kFill);
  ICDECOMPRESSEX record = ExRecord(&source, stream.frame, &d.header, &before, 0, 0);
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_EQ(codec.Send(kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), 0), kIcErrOk);
  Bytes after(d.header.biSizeImage, kFill);
  record.lpDst = after.data();
  ASSERT_EQ(SendEx(codec, kIcmDecompressEx, record), kIcErrOk);
  EXPECT_EQ(after, before);
  platform::ReleaseDesktopContext(dc);
}

}  // namespace
}  // namespace drk::test
