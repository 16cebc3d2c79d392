// SPDX-License-Identifier: BSD-2-Clause
// Every output format on the ordinary path through DriverProc: streams made by the encoder decoded
// to RGB 8, 16, 24 and 32 (BI_RGB and BI_BITFIELDS) and to the planar formats, with the MMX flag
// set and clear, compared with the encoder's reconstruction run through the converters directly;
// smaller BI_RGB outputs through the staging frame; the frames the Wine host test embeds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "convert/planar.h"
#include "convert/rgb.h"
#include "decode/decoder.h"
#include "host_frames.h"
#include "palette/palette.h"
#include "pipeline/shrink.h"
#include "pipeline_test_support.h"

namespace drk::test {
namespace {

using namespace msg;
using platform::Hive;

class OutputFormatsTest : public RegistryTest {};

// An output header with room for the three BI_BITFIELDS masks or a colour table after it.
struct OutputHeader {
  BITMAPINFOHEADER header;
  std::uint32_t extra[256];
};

inline constexpr std::uint32_t kMasks555[3] = {0x7C00, 0x03E0, 0x001F};
inline constexpr std::uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr std::uint32_t kMasks888[3] = {0xFF0000, 0xFF00, 0xFF};

OutputHeader RgbOutput(DWORD compression, int width, int height, int bits,
                       const std::uint32_t* masks = nullptr) {
  OutputHeader f{};
  f.header = MakeHeader({.compression = compression, .width = width, .height = height});
  f.header.biBitCount = static_cast<WORD>(bits);
  f.header.biSizeImage = static_cast<DWORD>(bits / 8 * width * (height < 0 ? -height : height));
  if (masks != nullptr) std::memcpy(f.extra, masks, 3 * sizeof *masks);
  return f;
}

// The conversion tables of an output built with the builders themselves, in an aligned block.
struct Tables {
  std::vector<std::uint64_t> block;
  Tables(int bits, bool grey, const std::uint32_t* masks) {
    std::size_t bytes = 0;
    if (bits == 8) bytes = grey ? kGreyMapBytes : sizeof(DitherTable);
    if (bits == 16) bytes = grey ? kRgb16GreyTableBytes : kRgb16TableBytes;
    if (bits >= 24) bytes = grey ? kPackedGreyTableBytes : sizeof(PackedRgbTables);
    block.assign(bytes / 8 + 1, 0);
    void* p = block.data();
    if (bits == 8 && grey) BuildGreyMap(static_cast<std::uint8_t*>(p));
    if (bits == 8 && !grey) BuildDitherTable(static_cast<DitherTable*>(p));
    if (bits == 16 && grey) BuildRgb16GreyTable(masks, static_cast<std::uint16_t*>(p));
    const bool chromaAlwaysEnabled = LoadSetting(Settings().chromaAlwaysEnabled) != 0;
    if (bits == 16 && !grey) {
      BuildRgb16Table(masks, chromaAlwaysEnabled, static_cast<std::uint16_t*>(p));
    }
    if (bits >= 24 && grey) BuildPackedGreyTable(static_cast<std::uint32_t*>(p));
    if (bits >= 24 && !grey) {
      BuildPackedRgbTable(chromaAlwaysEnabled, static_cast<PackedRgbTables*>(p));
    }
  }
  const ConversionTables* get() const {
    return reinterpret_cast<const ConversionTables*>(block.data());
  }
};

// The converter the frame routine must end with for an RGB output.
void ConvertRgb(int bits, bool grey, bool mmx, const Bytes& picture, std::uint8_t* origin,
                int width, int height, std::ptrdiff_t stride, const ConversionTables* tables) {
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  if (bits == 8) {
    (grey ? Yuy2ToRgb8Grey : Yuy2ToRgb8)(tables, picture.data(), origin, w, h, stride);
    return;
  }
  RgbConverter converter = nullptr;
  if (bits == 16) converter = grey ? Yuy2ToRgb16Grey : mmx ? Yuy2ToRgb16Mmx : Yuy2ToRgb16;
  if (bits == 24) converter = grey ? Yuy2ToRgb24Grey : mmx ? Yuy2ToRgb24Mmx : Yuy2ToRgb24;
  if (bits == 32) converter = grey ? Yuy2ToRgb32Grey : mmx ? Yuy2ToRgb32Mmx : Yuy2ToRgb32;
  converter(picture.data(), origin, w, h, stride, tables);
}

// The fused 32-bit writers store the fourth byte as 0 while the plain converter keeps it, so
// 32-bit outputs start zeroed; every other output starts at 0xEE. 16 bytes of 0xEE follow.
inline constexpr std::size_t kSlack = 16;
Bytes OutputBuffer(std::size_t size, int bits) {
  Bytes b(size, bits == 32 ? 0 : 0xEE);
  b.resize(size + kSlack, 0xEE);
  return b;
}

// A stream: what the encoder makes and how its header is set.
struct Stream {
  const char* name;
  DWORD input;  // DRK1 or YUY2
  int mode;     // DRK1 frames: 1, 2, 5, 6, 7
  bool split;
  std::uint32_t streamFlags;
  std::uint32_t chromaMode;
  int width;
};

const Stream kStreams[] = {
    {"coded5", kFourCCDrk1, 5, false, 0x800000, 0, 64},
    {"coded5Width38", kFourCCDrk1, 5, false, 0x800000, 0, 38},
    {"coded6RowsInOrder", kFourCCDrk1, 6, false, 0x800040, 2, 64},
    {"coded7Split", kFourCCDrk1, 7, true, 0x800000, 3, 40},
    {"coded5Grey", kFourCCDrk1, 5, false, 0x800000, 1, 64},
    {"coded6Mirror", kFourCCDrk1, 6, false, 0x800020, 0, 64},
    {"yuy2Payload", kFourCCDrk1, 2, false, 0, 0, 36},
    {"packed411", kFourCCDrk1, 1, false, 0x4, 0, 64},
    {"yuy2Input", kFourCCYuy2, 0, false, 0, 0, 64},
};

struct StreamFrame {
  BITMAPINFOHEADER input;
  Bytes frame;
  Bytes picture;  // what the decoder reconstructs, mirrored when the stream mirrors
  bool coded;
  bool grey;
};

StreamFrame MakeStream(const Stream& s, int height) {
  StreamFrame f;
  const Bytes source = MakePicture(s.width, height, 21);
  f.coded = s.mode >= 5;
  f.grey = s.chromaMode == 1;
  if (s.input == kFourCCYuy2) {
    f.frame = source;
    f.picture = source;
  } else {
    EncodeOptions options;
    options.mode = s.mode;
    options.splitFields = s.split;
    const EncodedFrame encoded = Encode(source, s.width, height, options);
    f.frame = encoded.frame;
    f.picture = encoded.reconstruction;
  }
  Layout layout;
  layout.mirror = (s.streamFlags & StreamFlag::Mirror) != 0;
  f.picture = Arrange(f.picture, s.width, height, layout);
  f.input = MakeHeader({.compression = s.input,
                        .width = s.width,
                        .height = height,
                        .sizeImage = static_cast<std::uint32_t>(f.frame.size()),
                        .streamFlags = s.streamFlags,
                        .chromaMode = s.chromaMode});
  return f;
}

// Coded frames land with their first row at the last output row unless the stream says otherwise.
bool LastRowFirst(const Stream& s) {
  return s.mode >= 5 && (s.streamFlags & StreamFlag::RowsInDecodeOrder) == 0;
}

struct RgbCase {
  const char* name;
  DWORD compression;
  int bits;
  const std::uint32_t* masks;
};

const RgbCase kRgbOutputs[] = {
    {"rgb16", kBiRgb, 16, nullptr},
    {"bitfields555", kBiBitfields, 16, kMasks555},
    {"bitfields565", kBiBitfields, 16, kMasks565},
    {"rgb24", kBiRgb, 24, nullptr},
    {"rgb32", kBiRgb, 32, nullptr},
    {"bitfields32", kBiBitfields, 32, kMasks888},
    {"rgb8", kBiRgb, 8, nullptr},
};

TEST_F(OutputFormatsTest, RgbOutputsMatchTheConvertersOnTheReconstruction) {
  constexpr int kHeight = 24;
  for (const Stream& s : kStreams) {
    const StreamFrame f = MakeStream(s, kHeight);
    for (const RgbCase& o : kRgbOutputs) {
      for (bool mmx : {false, true}) {
        SCOPED_TRACE(testing::Message() << s.name << " " << o.name << " mmx " << mmx);
        ScopedCodec codec(s.input);
        ScopedSetting setting(Settings().mmx, mmx);
        OutputHeader output = RgbOutput(o.compression, s.width, kHeight, o.bits, o.masks);
        ASSERT_EQ(Begin(codec, f.input, output.header), kIcErrOk);
        const std::uint16_t begunMode = codec.ordinary().outputMode;
        Bytes picture = OutputBuffer(output.header.biSizeImage, o.bits);
        ASSERT_EQ(DecompressFrame(codec, f.input, f.frame, output.header, &picture), kIcErrOk);

        const Tables tables(o.bits, f.grey, o.masks);
        Bytes expected = OutputBuffer(output.header.biSizeImage, o.bits);
        const std::ptrdiff_t rowBytes = o.bits / 8 * s.width;
        std::uint8_t* origin = expected.data();
        std::ptrdiff_t stride = rowBytes;
        if (LastRowFirst(s)) origin += (kHeight - 1) * rowBytes, stride = -rowBytes;
        ConvertRgb(o.bits, f.grey, mmx, f.picture, origin, s.width, kHeight, stride, tables.get());
        EXPECT_EQ(picture, expected);
        // Coded frames keep the fused RGB writer when nothing else must touch the picture.
        const bool fused =
            f.coded && o.bits >= 16 && !f.grey && (s.streamFlags & StreamFlag::Mirror) == 0;
        if (f.coded) {
          const std::uint16_t mode = fused ? begunMode : std::uint16_t{kOutputYuy2};
          EXPECT_EQ(codec.ordinary().outputMode, mode);
        }
        if (fused) {
          EXPECT_EQ(begunMode, o.bits / 8);
        }
      }
    }
  }
}

// Planar outputs read the picture in the order that puts its top row first.
TEST_F(OutputFormatsTest, PlanarOutputsMatchTheConvertersOnTheReconstruction) {
  struct Planar {
    DWORD compression;
    bool yvu9;
    bool vFirst;
  };
  const Planar outputs[] = {{kFourCCYv12, false, true},
                            {kFourCCI420, false, false},
                            {kFourCCIyuv, false, false},
                            {kFourCCYvu9, true, false}};
  for (int height : {24, 30}) {
    for (const Stream& s : kStreams) {
      const StreamFrame f = MakeStream(s, height);
      for (const Planar& o : outputs) {
        for (bool mmx : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << s.name << " " << o.compression << " " << height << " mmx " << mmx);
          ScopedCodec codec(s.input);
          ScopedSetting setting(Settings().mmx, mmx);
          const int w = s.width;
          const std::size_t chroma =
              o.yvu9 ? 2 * (height / 4) * (w / 4) : 2 * (height / 2) * (w / 2);
          BITMAPINFOHEADER output =
              MakeHeader({.compression = o.compression, .width = w, .height = height});
          output.biBitCount = o.yvu9 ? 9 : 12;
          output.biSizeImage = static_cast<DWORD>(w * height + chroma);
          ASSERT_EQ(Begin(codec, f.input, output), kIcErrOk);
          Bytes picture(output.biSizeImage + kSlack, 0xEE);
          ASSERT_EQ(DecompressFrame(codec, f.input, f.frame, output, &picture), kIcErrOk);

          Bytes expected(output.biSizeImage + kSlack, 0xEE);
          const std::ptrdiff_t pitch = 2 * w;
          const bool forward = LastRowFirst(s);
          const std::uint8_t* source = f.picture.data() + (forward ? 0 : (height - 1) * pitch);
          const std::ptrdiff_t sourceStride = forward ? pitch : -pitch;
          const auto uw = static_cast<std::uint32_t>(w);
          const auto uh = static_cast<std::uint32_t>(height);
          if (o.yvu9) {
            Yvu9Converter converter = f.grey               ? Yuy2ToYvu9Grey
                                      : mmx && w % 16 == 0 ? Yuy2ToYvu9Mmx
                                                           : Yuy2ToYvu9;
            converter(source, sourceStride, expected.data(), uw, uw, uh);
          } else {
            Planar420Converter converter = f.grey              ? Yuy2ToPlanar420Grey
                                           : mmx && w % 8 == 0 ? Yuy2ToPlanar420Mmx
                                                               : Yuy2ToPlanar420;
            converter(source, sourceStride, expected.data(), uw, uw, uh, o.vFirst);
          }
          EXPECT_EQ(picture, expected);
        }
      }
    }
  }
}

// A planar output whose stated image size cannot hold its chroma planes is refused untouched.
TEST_F(OutputFormatsTest, PlanarOutputsMustHoldTheirChromaPlanes) {
  constexpr int kWidth = 32, kHeight = 8;
  ScopedCodec codec(kFourCCYuy2);
  const Bytes source = MakePicture(kWidth, kHeight, 4);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                             .width = kWidth,
                                             .height = kHeight,
                                             .sizeImage = 2 * kWidth * kHeight});
  struct Case {
    DWORD compression;
    DWORD sizeImage;
    LRESULT answer;
  };
  const Case cases[] = {{kFourCCYv12, kWidth * kHeight * 3 / 2, kIcErrOk},
                        {kFourCCYv12, kWidth * kHeight * 3 / 2 - 1, kIcErrBadFormat},
                        {kFourCCYvu9, kWidth * kHeight + 2 * 2 * 8, kIcErrOk},
                        {kFourCCYvu9, kWidth * kHeight, kIcErrBadFormat}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compression << " " << c.sizeImage);
    BITMAPINFOHEADER output = MakeHeader({.compression = c.compression,
                                          .width = kWidth,
                                          .height = kHeight,
                                          .sizeImage = c.sizeImage});
    ASSERT_EQ(Begin(codec, input, output), kIcErrOk);
    Bytes picture(c.sizeImage, 0xEE);
    EXPECT_EQ(DecompressFrame(codec, input, source, output, &picture), c.answer);
    if (c.answer != kIcErrOk) {
      EXPECT_EQ(picture, Bytes(c.sizeImage, 0xEE));
    }
  }
}

// A BI_RGB output smaller than the stream is drawn at the stream's size into the staging frame and
// reduced into the caller's bitmap: the same bytes as ResampleToTarget applied to a full-size
// output of the same frame.
TEST_F(OutputFormatsTest, SmallerOutputsAreTheFullPictureResampled) {
  constexpr int kWidth = 64, kHeight = 48;
  struct Target {
    int width;
    int height;
  };
  const Target targets[] = {{32, 24}, {40, 48}, {64, 20}, {20, -30}};
  const Stream streams[] = {{"coded6", kFourCCDrk1, 6, false, 0x800000, 0, kWidth},
                            {"coded5Grey", kFourCCDrk1, 5, false, 0x800040, 1, kWidth},
                            {"yuy2Input", kFourCCYuy2, 0, false, 0, 0, kWidth}};
  for (const Stream& s : streams) {
    const StreamFrame f = MakeStream(s, kHeight);
    for (int bits : {8, 16, 24, 32}) {
      // The full-size output, through the pipeline.
      ScopedCodec full(s.input);
      const OutputHeader fullOutput = RgbOutput(kBiRgb, kWidth, kHeight, bits);
      ASSERT_EQ(Begin(full, f.input, fullOutput.header), kIcErrOk);
      Bytes fullPicture(fullOutput.header.biSizeImage + 4, 0);
      ASSERT_EQ(DecompressFrame(full, f.input, f.frame, fullOutput.header, &fullPicture), kIcErrOk);
      for (const Target& t : targets) {
        SCOPED_TRACE(testing::Message()
                     << s.name << " " << bits << " bits " << t.width << "x" << t.height);
        ScopedCodec codec(s.input);
        const OutputHeader target = RgbOutput(kBiRgb, t.width, t.height, bits);
        ASSERT_EQ(Begin(codec, f.input, target.header), kIcErrOk);
        ASSERT_NE(codec.ordinary().stagingFrame, nullptr);
        EXPECT_EQ(codec.ordinary().destination.biWidth, kWidth);
        EXPECT_EQ(codec.ordinary().destination.biHeight, kHeight);
        EXPECT_EQ(codec.ordinary().destination.biSizeImage, fullOutput.header.biSizeImage);
        Bytes picture(target.header.biSizeImage + kSlack, 0xEE);
        ASSERT_EQ(DecompressFrame(codec, f.input, f.frame, target.header, &picture), kIcErrOk);
        Bytes expected(target.header.biSizeImage + kSlack, 0xEE);
        ASSERT_EQ(ResampleToTarget(fullPicture.data(), &fullOutput.header, expected.data(),
                                   &target.header),
                  kIcErrOk);
        EXPECT_EQ(picture, expected);
        if (s.input != kFourCCDrk1) continue;
        // A skipped frame resamples the picture the staging frame still holds.
        const Bytes skipped(8, 0);  // mode 0
        Bytes again(target.header.biSizeImage + kSlack, 0xEE);
        ASSERT_EQ(DecompressFrame(codec, f.input, skipped, target.header, &again), kIcErrOk);
        EXPECT_EQ(again, expected);
      }
    }
  }
}

// The 320 x 240 stream into a 160 x 120 24-bit bitmap stages a 230400-byte picture.
TEST_F(OutputFormatsTest, StagingFrameOfAQuarterSizeOutput) {
  ScopedCodec codec(kFourCCDrk1);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = 320, .height = 240, .streamFlags = 0x800000});
  const OutputHeader target = RgbOutput(kBiRgb, 160, 120, 24);
  const long live = platform::testing::LiveAllocations();
  ASSERT_EQ(Begin(codec, input, target.header), kIcErrOk);
  EXPECT_EQ(codec.ordinary().destination.biWidth, 320);
  EXPECT_EQ(codec.ordinary().destination.biHeight, 240);
  EXPECT_EQ(codec.ordinary().destination.biSizeImage, 230400u);
  EXPECT_EQ(codec.ordinary().targetHeader.biWidth, 160);
  // Three decode tables, the conversion tables, the YUY2 buffer and the staging frame.
  EXPECT_EQ(platform::testing::LiveAllocations(), live + 6);
  // A beginning with a staging frame always begins anew.
  ASSERT_EQ(Begin(codec, input, target.header), kIcErrOk);
  EXPECT_EQ(platform::testing::LiveAllocations(), live + 6);
}

// A YUY2 input with MicrosoftYUY2 writes its rows last row first. Into the staging frame they go at
// their exact length, as the staging frame is read; into the caller's bitmap at 32-bit word
// pitch. Odd widths make rows that are not whole words.
TEST_F(OutputFormatsTest, FlippedYuy2RowsInTheStagingFrameKeepTheirLength) {
  constexpr int kWidth = 37, kHeight = 9;
  platform::testing::SetRegistryDword(Hive::kLocalMachine, kPlayerKey, u"MicrosoftYUY2", 1);
  const Bytes source = MakePicture(kWidth, kHeight, 17);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCYuy2,
                                             .width = kWidth,
                                             .height = kHeight,
                                             .sizeImage = 2 * kWidth * kHeight});
  for (int bits : {8, 16, 24, 32}) {
    for (bool mmx : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits mmx " << mmx);
      ScopedCodec codec(kFourCCYuy2);
      ScopedSetting setting(Settings().mmx, mmx);
      const Tables tables(bits, false, nullptr);
      const std::ptrdiff_t rowBytes = bits / 8 * kWidth;

      // Smaller: the staging frame, then the reduction.
      const OutputHeader target = RgbOutput(kBiRgb, 20, 5, bits);
      ASSERT_EQ(Begin(codec, input, target.header), kIcErrOk);
      ASSERT_EQ(codec.decompressor().yuy2FlipRows, 1u);
      Bytes picture(target.header.biSizeImage + kSlack, 0xEE);
      ASSERT_EQ(DecompressFrame(codec, input, source, target.header, &picture), kIcErrOk);
      Bytes staging(static_cast<std::size_t>(rowBytes * kHeight + 4), 0);
      ConvertRgb(bits, false, mmx, source, staging.data() + (kHeight - 1) * rowBytes, kWidth,
                 kHeight, -rowBytes, tables.get());
      const OutputHeader stagingHeader = RgbOutput(kBiRgb, kWidth, kHeight, bits);
      Bytes expected(target.header.biSizeImage + kSlack, 0xEE);
      ASSERT_EQ(
          ResampleToTarget(staging.data(), &stagingHeader.header, expected.data(), &target.header),
          kIcErrOk);
      EXPECT_EQ(picture, expected);

      // Same size: rows at word pitch in the caller's bitmap.
      const std::ptrdiff_t pitch = (rowBytes + 3) & ~std::ptrdiff_t{3};
      OutputHeader same = RgbOutput(kBiRgb, kWidth, kHeight, bits);
      same.header.biSizeImage = static_cast<DWORD>(pitch * kHeight);
      ASSERT_EQ(Begin(codec, input, same.header), kIcErrOk);
      Bytes whole = OutputBuffer(same.header.biSizeImage, bits);
      ASSERT_EQ(DecompressFrame(codec, input, source, same.header, &whole), kIcErrOk);
      Bytes wholeExpected = OutputBuffer(same.header.biSizeImage, bits);
      ConvertRgb(bits, false, mmx, source, wholeExpected.data() + (kHeight - 1) * pitch, kWidth,
                 kHeight, -pitch, tables.get());
      EXPECT_EQ(whole, wholeExpected);
    }
  }
}

// The output's bit count is not part of the match of a frame with its sequence, but the tables
// were made for the one the sequence began with: a frame with another bit count begins again.
TEST_F(OutputFormatsTest, AFrameWithAnotherBitCountBeginsAgain) {
  constexpr int kWidth = 32, kHeight = 16;
  EncodeOptions options;
  options.mode = 6;
  const EncodedFrame encoded = Encode(MakePicture(kWidth, kHeight, 5), kWidth, kHeight, options);
  const BITMAPINFOHEADER input = MakeHeader(
      {.compression = kFourCCDrk1, .width = kWidth, .height = kHeight, .streamFlags = 0x800000});
  struct Case {
    int begunBits;
    int frameBits;
  };
  const Case cases[] = {{24, 16}, {16, 32}, {8, 32}, {32, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.begunBits << " to " << c.frameBits);
    ScopedCodec codec(kFourCCDrk1);
    ScopedSetting setting(Settings().mmx, false);
    // No image size: the two headers differ in nothing but the bit count.
    OutputHeader begun = RgbOutput(kBiRgb, kWidth, kHeight, c.begunBits);
    begun.header.biSizeImage = 0;
    ASSERT_EQ(Begin(codec, input, begun.header), kIcErrOk);
    OutputHeader frame = RgbOutput(kBiRgb, kWidth, kHeight, c.frameBits);
    frame.header.biSizeImage = 0;
    const std::size_t size = static_cast<std::size_t>(c.frameBits / 8 * kWidth * kHeight);
    Bytes picture = OutputBuffer(size, c.frameBits);
    ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, frame.header, &picture), kIcErrOk);
    const Tables tables(c.frameBits, false, nullptr);
    Bytes expected = OutputBuffer(size, c.frameBits);
    const std::ptrdiff_t rowBytes = c.frameBits / 8 * kWidth;
    ConvertRgb(c.frameBits, false, false, encoded.reconstruction,
               expected.data() + (kHeight - 1) * rowBytes, kWidth, kHeight, -rowBytes,
               tables.get());
    EXPECT_EQ(picture, expected);
    EXPECT_EQ(codec.ordinary().destination.biBitCount, c.frameBits);
  }
}

// A coded frame smaller than the stream cannot take the fused RGB writer: the tables fall back to
// the YUY2 writer and the stretched picture is converted.
TEST_F(OutputFormatsTest, StretchedCodedFramesFallBackFromTheFusedWriter) {
  constexpr int kStreamWidth = 64, kStreamHeight = 32, kWidth = 32, kHeight = 32;
  ScopedCodec codec(kFourCCDrk1);
  ScopedSetting setting(Settings().mmx, true);
  const BITMAPINFOHEADER input = MakeHeader({.compression = kFourCCDrk1,
                                             .width = kStreamWidth,
                                             .height = kStreamHeight,
                                             .streamFlags = 0x800000});
  const OutputHeader output = RgbOutput(kBiRgb, kStreamWidth, kStreamHeight, 24);
  ASSERT_EQ(Begin(codec, input, output.header), kIcErrOk);
  EXPECT_EQ(codec.ordinary().outputMode, kOutputRgb24);
  EncodeOptions options;
  options.mode = 7;
  const EncodedFrame encoded = Encode(MakePicture(kWidth, kHeight, 3), kWidth, kHeight, options);
  Bytes picture = OutputBuffer(output.header.biSizeImage, 24);
  ASSERT_EQ(DecompressFrame(codec, input, encoded.frame, output.header, &picture), kIcErrOk);
  EXPECT_EQ(codec.ordinary().outputMode, kOutputYuy2);
  const Tables tables(24, false, nullptr);
  Bytes expected = OutputBuffer(output.header.biSizeImage, 24);
  const std::ptrdiff_t rowBytes = 3 * kStreamWidth;
  ConvertRgb(24, false, true,
             StretchByHand(encoded.reconstruction, kWidth, kHeight, kStreamWidth, kStreamHeight),
             expected.data() + (kStreamHeight - 1) * rowBytes, kStreamWidth, kStreamHeight,
             -rowBytes, tables.get());
  EXPECT_EQ(picture, expected);
}

// The frames the Wine host test sends through msvfw32 decode here to the bytes it expects, with
// the MMX flag set and clear.
TEST_F(OutputFormatsTest, TheHostTestsFramesDecodeToTheirEmbeddedBytes) {
  namespace hf = drk_host_frames;
  struct Case {
    DWORD compression;
    int bits;
    const unsigned char* bytes;
    std::size_t size;
  };
  const Case cases[] = {{kBiRgb, 16, hf::kRgb16, sizeof hf::kRgb16},
                        {kBiRgb, 24, hf::kRgb24, sizeof hf::kRgb24},
                        {kBiRgb, 32, hf::kRgb32, sizeof hf::kRgb32},
                        {kBiRgb, 8, hf::kRgb8, sizeof hf::kRgb8},
                        {kFourCCYv12, 12, hf::kYv12, sizeof hf::kYv12}};
  const Bytes frame(std::begin(hf::kCodedFrame), std::end(hf::kCodedFrame));
  const BITMAPINFOHEADER input =
      MakeHeader({.compression = kFourCCDrk1,
                  .width = hf::kWidth,
                  .height = hf::kHeight,
                  .streamFlags = static_cast<std::uint32_t>(hf::kStreamFlags)});
  for (const Case& c : cases) {
    for (bool mmx : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.compression << " " << c.bits << " mmx " << mmx);
      ScopedCodec codec(kFourCCDrk1);
      ScopedSetting setting(Settings().mmx, mmx);
      OutputHeader output = RgbOutput(c.compression, hf::kWidth, hf::kHeight, c.bits);
      output.header.biSizeImage = static_cast<DWORD>(c.size);
      ASSERT_EQ(Begin(codec, input, output.header), kIcErrOk);
      Bytes picture(c.size + kSlack, 0xEE);
      ASSERT_EQ(DecompressFrame(codec, input, frame, output.header, &picture), kIcErrOk);
      Bytes expected(c.bytes, c.bytes + c.size);
      expected.resize(c.size + kSlack, 0xEE);
      EXPECT_EQ(picture, expected);
    }
  }
}

}  // namespace
}  // namespace drk::test
