// SPDX-License-Identifier: BSD-2-Clause
// The fused RGB decoders and the Mmx-result decoders against decoding to YUY2 and converting:
// random streams at every precision, bit offsets 0 to 7, odd and even widths, one to several rows,
// cut-short streams, split frames with either Split3D setting, and encoded smooth pictures whose
// pairs fall mostly in the one-look-up classes. Output bytes, bits consumed and predictor state
// must all be equal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/rgb.h"
#include "decode/decode_rgb.h"
#include "decode/decode_tables.h"
#include "decode/decode_uyvy.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "tests/convert/rgb_test_support.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/decode_tables.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

using test::DecodeTablesFor;

// A fused decoder and what it must equal: DecodeToYuy2 (or DecodeToUyvy) followed by `converter`
// (none for the packed writers), with the fourth byte of every 32-bit pixel zeroed when
// `zeroFourth`.
struct FusedCase {
  const char* name;
  Decoder decoder;
  std::uint32_t outputMode;
  Decoder unfused;
  RgbConverter converter;
  std::size_t pairBytes;
  bool zeroFourth;
  const ConversionTables* (*tables)();
};

const ConversionTables* NoTables() {
  return nullptr;
}
const ConversionTables* Rgb565() {
  return test::DefaultTables().Rgb565();
}
const ConversionTables* Packed() {
  return test::DefaultTables().Packed();
}

const FusedCase kFused[] = {
    {"DecodeToRgb16", &DecodeToRgb16, kOutputRgb16, &DecodeToYuy2, &Yuy2ToRgb16, 4, false, &Rgb565},
    {"DecodeToRgb24", &DecodeToRgb24, kOutputRgb24, &DecodeToYuy2, &Yuy2ToRgb24, 6, false, &Packed},
    {"DecodeToRgb32", &DecodeToRgb32, kOutputRgb32, &DecodeToYuy2, &Yuy2ToRgb32, 8, true, &Packed},
    {"DecodeToYuy2Mmx", &DecodeToYuy2Mmx, kOutputYuy2, &DecodeToYuy2, nullptr, 4, false, &NoTables},
    {"DecodeToUyvyMmx", &DecodeToUyvyMmx, kOutputUyvy, &DecodeToUyvy, nullptr, 4, false, &NoTables},
    {"DecodeToRgb16Mmx", &DecodeToRgb16Mmx, kOutputRgb16, &DecodeToYuy2, &Yuy2ToRgb16Mmx, 4, false,
     &Rgb565},
    {"DecodeToRgb24Mmx", &DecodeToRgb24Mmx, kOutputRgb24, &DecodeToYuy2, &Yuy2ToRgb24Mmx, 6, false,
     &Packed},
    {"DecodeToRgb32Mmx", &DecodeToRgb32Mmx, kOutputRgb32, &DecodeToYuy2, &Yuy2ToRgb32Mmx, 8, false,
     &Packed},
};

struct Result {
  std::uint32_t bits;
  PredictorState predictor;
  std::vector<std::uint8_t> out;
  bool operator==(const Result&) const = default;
};

// The output area: rows of width / 2 pairs at a stride of 12 spare bytes, a guard row after.
std::size_t StrideOf(const FusedCase& c, std::uint32_t width) {
  return c.pairBytes * (width / 2) + c.pairBytes * (width % 2) + 12;
}

Result RunFused(const FusedCase& c, const std::vector<std::uint8_t>& stream, std::size_t endBytes,
                std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                std::uint32_t precision, PredictorState start) {
  const std::size_t stride = StrideOf(c, width);
  Result r{0, start, std::vector<std::uint8_t>(stride * (rows + 1), 0x5A)};
  r.bits = c.decoder(r.out.data(), stream.data(), bitOffset, width, rows,
                     static_cast<std::ptrdiff_t>(stride), &DecodeTablesFor(c.outputMode, precision),
                     c.tables(), precision, r.predictor, stream.data() + endBytes);
  return r;
}

// Decodes with the unfused writer into a YUY2 picture and converts the rows that decoding wrote.
Result RunUnfused(const FusedCase& c, const std::vector<std::uint8_t>& stream, std::size_t endBytes,
                  std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                  std::uint32_t precision, PredictorState start) {
  const std::size_t stride = StrideOf(c, width);
  Result r{0, start, std::vector<std::uint8_t>(stride * (rows + 1), 0x5A)};
  const std::uint32_t writer = c.outputMode == kOutputUyvy ? kOutputUyvy : kOutputYuy2;
  if (c.converter == nullptr) {
    r.bits = c.unfused(r.out.data(), stream.data(), bitOffset, width, rows,
                       static_cast<std::ptrdiff_t>(stride), &DecodeTablesFor(writer, precision),
                       nullptr, precision, r.predictor, stream.data() + endBytes);
    return r;
  }
  // Rows the decoder never reached keep the picture's fill, which the fused decoder never
  // converts: mark them and leave them out.
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> picture(rowBytes * rows, 0x5A);
  r.bits = c.unfused(picture.data(), stream.data(), bitOffset, width, rows,
                     static_cast<std::ptrdiff_t>(rowBytes), &DecodeTablesFor(writer, precision),
                     nullptr, precision, r.predictor, stream.data() + endBytes);
  std::vector<std::uint8_t> marker(rowBytes * rows, 0xA7);
  PredictorState unused = start;
  c.unfused(marker.data(), stream.data(), bitOffset, width, rows,
            static_cast<std::ptrdiff_t>(rowBytes), &DecodeTablesFor(writer, precision), nullptr,
            precision, unused, stream.data() + endBytes);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::size_t at = row * rowBytes;
    const bool decoded = width < 2 || std::memcmp(&picture[at], &marker[at], 4 * (width / 2)) == 0;
    if (!decoded) continue;
    c.converter(&picture[at], &r.out[row * stride], width, 1, 0, c.tables());
    if (c.zeroFourth) {
      for (std::uint32_t p = 0; p < width / 2 * 2; ++p) r.out[row * stride + 4 * p + 3] = 0;
    }
  }
  return r;
}

// Random bytes, and bytes with few ones (the AND of two random bytes), which favour short codes
// and so every pattern class.
std::vector<std::uint8_t> RandomStream(std::mt19937& random, std::size_t bytes, bool sparse) {
  return test::RandomBytes(random, bytes, sparse ? 2 : 0);
}

TEST(FusedDecoderTest, RandomStreamsMatchDecodeThenConvert) {
  std::mt19937 random(31337);
  for (const FusedCase& c : kFused) {
    for (std::uint32_t precision = 5; precision <= 7; ++precision) {
      for (std::uint32_t bitOffset = 0; bitOffset < 8; ++bitOffset) {
        for (std::uint32_t width : {4u, 5u, 6u, 7u, 10u, 13u, 64u}) {
          for (std::uint32_t rows : {1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message() << c.name << " P " << precision << " offset "
                                            << bitOffset << " width " << width << " rows " << rows);
            // Enough bytes for the longest codes (4 x 23 bits a pair) and then some.
            const std::size_t bytes = 12 * (width / 2) * rows + 8;
            const bool sparse = (bitOffset + width) % 2 == 0;
            const std::vector<std::uint8_t> stream = RandomStream(random, bytes, sparse);
            PredictorState start = static_cast<PredictorState>(random());
            if (bitOffset == 0) start = 0;
            const Result fused =
                RunFused(c, stream, bytes, bitOffset, width, rows, precision, start);
            ASSERT_NE(fused.bits, 0u);
            ASSERT_EQ(fused,
                      RunUnfused(c, stream, bytes, bitOffset, width, rows, precision, start));
            // The same stream cut at a random point: failure or success, the same everywhere.
            const std::size_t cut = random() % bytes;
            ASSERT_EQ(RunFused(c, stream, cut, bitOffset, width, rows, precision, start),
                      RunUnfused(c, stream, cut, bitOffset, width, rows, precision, start))
                << "cut at " << cut;
          }
        }
      }
    }
  }
}

TEST(FusedDecoderTest, ZeroRowsFail) {
  const std::vector<std::uint8_t> stream(16, 0);
  for (const FusedCase& c : kFused) {
    EXPECT_EQ(RunFused(c, stream, 16, 0, 8, 0, 5, 0).bits, 0u) << c.name;
  }
}

// A field whose first pair is four zero codes shows the colour of the predictor state's Y1, U and
// V in both pixels; one that changes only the third code shows it in the left pixel.
TEST(FusedDecoderTest, FirstPairFromThePredictorState) {
  const test::RgbTableSet& t = test::DefaultTables();
  const PredictorState start = 0x50C86020;  // Y0 0x20, U 0x60, Y1 0xC8, V 0x50
  const std::uint16_t colour = t.rgb565[(0xC8 >> 2) << 10 | (0x60 >> 3) << 5 | 0x50 >> 3];
  const std::vector<std::uint8_t> zeros =
      test::StreamBuilder().Difference(0).Difference(0).Difference(0).Difference(0).Bytes(4);
  const std::vector<std::uint8_t> third =
      test::StreamBuilder().Difference(0).Difference(0).Difference(3).Difference(0).Bytes(4);
  for (Decoder decoder : {&DecodeToRgb16, &DecodeToRgb16Mmx}) {
    std::uint16_t out[2] = {0, 0};
    PredictorState p = start;
    EXPECT_EQ(
        decoder(reinterpret_cast<std::uint8_t*>(out), zeros.data(), 0, 2, 1, 4,
                &DecodeTablesFor(kOutputRgb16, 5), t.Rgb565(), 5, p, zeros.data() + zeros.size()),
        4u);
    EXPECT_EQ(out[0], colour);
    EXPECT_EQ(out[1], colour);
    EXPECT_EQ(p, 0x50C860C8u);
    p = start;
    EXPECT_EQ(
        decoder(reinterpret_cast<std::uint8_t*>(out), third.data(), 0, 2, 1, 4,
                &DecodeTablesFor(kOutputRgb16, 5), t.Rgb565(), 5, p, third.data() + third.size()),
        8u);
    EXPECT_EQ(out[0], colour);
    EXPECT_EQ(out[1], t.rgb565[((0xC8 + 24) >> 2) << 10 | (0x60 >> 3) << 5 | 0x50 >> 3]);
  }
}

TEST(FusedDecoderTest, Rgb32WritesTheFourthByteAsZero) {
  std::mt19937 random(3);
  const std::vector<std::uint8_t> stream = RandomStream(random, 400, true);
  for (Decoder decoder : {&DecodeToRgb32, &DecodeToRgb32Mmx}) {
    std::vector<std::uint8_t> out(8 * 16 * 2, 0xFF);
    PredictorState p = 0;
    ASSERT_NE(
        decoder(out.data(), stream.data(), 0, 32, 2, 8 * 16, &DecodeTablesFor(kOutputRgb32, 6),
                test::DefaultTables().Packed(), 6, p, stream.data() + stream.size()),
        0u);
    for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0) << i;
  }
}

// Whole frames through DecodeFields, split or not, with either Split3D setting: smooth encoded
// pictures (mostly one-look-up pairs) and random payloads.
TEST(FusedDecoderTest, FramesMatchDecodeThenConvert) {
  std::mt19937 random(2024);
  for (std::uint32_t width : {9u, 16u}) {
    const std::uint32_t height = 7;
    // A smooth picture: slow ramps with a little noise.
    std::vector<std::uint8_t> picture(2 * width * height);
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t i = 0; i < 2 * width; ++i) {
        picture[2 * width * r + i] =
            static_cast<std::uint8_t>(60 + 3 * r + (i % 2 ? 40 : 2 * i) + random() % 5);
      }
    }
    for (int mode = 5; mode <= 7; ++mode) {
      for (const bool split : {false, true}) {
        for (const bool split3D : {false, true}) {
          EncodeOptions options;
          options.mode = mode;
          options.splitFields = split;
          options.split3D = split3D;
          std::vector<std::uint8_t> frame;
          std::string error;
          ASSERT_TRUE(EncodeFrame(picture.data(), static_cast<int>(width), static_cast<int>(height),
                                  options, &frame, nullptr, &error))
              << error;
          std::vector<std::uint8_t> randomPayload = RandomStream(random, 12 * width * height, true);
          for (const std::vector<std::uint8_t>* payload : {&frame, &randomPayload}) {
            const std::uint8_t* begin =
                payload->data() + (payload == &frame ? kFrameHeaderSize : 0);
            const std::uint8_t* end = payload->data() + payload->size();
            for (const FusedCase& c : kFused) {
              SCOPED_TRACE(testing::Message() << c.name << " mode " << mode << " split " << split
                                              << " Split3D " << split3D << " width " << width);
              const std::size_t stride = StrideOf(c, width);
              std::vector<std::uint8_t> fused(stride * height, 0x5A), unfused = fused;
              const std::uint32_t writer = c.outputMode == kOutputUyvy ? kOutputUyvy : kOutputYuy2;
              ASSERT_EQ(DecodeFields(
                            c.decoder, split, split3D, static_cast<std::uint32_t>(mode),
                            fused.data(), begin, width, height, static_cast<std::ptrdiff_t>(stride),
                            &DecodeTablesFor(c.outputMode, static_cast<std::uint32_t>(mode)),
                            c.tables(), end),
                        0);
              if (c.converter == nullptr) {
                ASSERT_EQ(DecodeFields(c.unfused, split, split3D, static_cast<std::uint32_t>(mode),
                                       unfused.data(), begin, width, height,
                                       static_cast<std::ptrdiff_t>(stride),
                                       &DecodeTablesFor(writer, static_cast<std::uint32_t>(mode)),
                                       nullptr, end),
                          0);
              } else {
                std::vector<std::uint8_t> yuy2(2 * width * height, 0x80);
                ASSERT_EQ(DecodeFields(c.unfused, split, split3D, static_cast<std::uint32_t>(mode),
                                       yuy2.data(), begin, width, height, 2 * width,
                                       &DecodeTablesFor(writer, static_cast<std::uint32_t>(mode)),
                                       nullptr, end),
                          0);
                // A split frame of odd height never writes its last row.
                const std::uint32_t decodedRows = split ? height / 2 * 2 : height;
                c.converter(yuy2.data(), unfused.data(), width, decodedRows,
                            static_cast<std::ptrdiff_t>(stride), c.tables());
                if (c.zeroFourth) {
                  for (std::uint32_t r = 0; r < decodedRows; ++r) {
                    for (std::uint32_t p = 0; p < width / 2 * 2; ++p) {
                      unfused[r * stride + 4 * p + 3] = 0;
                    }
                  }
                }
              }
              ASSERT_EQ(fused, unfused);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace drk
