// SPDX-License-Identifier: BSD-2-Clause
// The RGB converters as routines: every faster form against its plain form on random pictures,
// the row geometry (every pair of every row written, nothing else, rows one signed stride apart),
// the last pair of widths that are not a multiple of 4, and the fourth byte of 32-bit pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/rgb.h"
#include "convert/rgb_pixel.h"
#include "tests/convert/rgb_test_support.h"
#include "tests/support/random_bytes.h"

namespace drk {
namespace {

struct ConverterCase {
  const char* name;
  RgbConverter converter;
  std::size_t pixelBytes;
  const ConversionTables* (*tables)();
};

const ConversionTables* Rgb565() {
  return test::DefaultTables().Rgb565();
}
const ConversionTables* Packed() {
  return test::DefaultTables().Packed();
}
const ConversionTables* Grey555() {
  return test::DefaultTables().Grey555();
}
const ConversionTables* PackedGrey() {
  return test::DefaultTables().PackedGrey();
}

const ConverterCase kConverters[] = {
    {"Yuy2ToRgb16", &Yuy2ToRgb16, 2, &Rgb565},
    {"Yuy2ToRgb16Mmx", &Yuy2ToRgb16Mmx, 2, &Rgb565},
    {"Yuy2ToRgb24", &Yuy2ToRgb24, 3, &Packed},
    {"Yuy2ToRgb24Mmx", &Yuy2ToRgb24Mmx, 3, &Packed},
    {"Yuy2ToRgb24MmxPortable", &Yuy2ToRgb24MmxPortable, 3, &Packed},
    {"Yuy2ToRgb32", &Yuy2ToRgb32, 4, &Packed},
    {"Yuy2ToRgb32Mmx", &Yuy2ToRgb32Mmx, 4, &Packed},
    {"Yuy2ToRgb32MmxPortable", &Yuy2ToRgb32MmxPortable, 4, &Packed},
    {"Yuy2ToRgb16Grey", &Yuy2ToRgb16Grey, 2, &Grey555},
    {"Yuy2ToRgb24Grey", &Yuy2ToRgb24Grey, 3, &PackedGrey},
    {"Yuy2ToRgb32Grey", &Yuy2ToRgb32Grey, 4, &PackedGrey},
};

std::vector<std::uint8_t> RandomPicture(std::mt19937& random, std::uint32_t width,
                                        std::uint32_t height) {
  return test::RandomBytes(random, 2 * static_cast<std::size_t>(width) * height);
}

// Converts into a buffer filled with `fill`, with 16 spare bytes after every row and a guard row
// before and after; a negative stride writes row 0 at the bottom.
struct Output {
  std::vector<std::uint8_t> bytes;
  std::size_t rowBytes, stride;
};
Output Convert(const ConverterCase& c, const std::vector<std::uint8_t>& picture,
               std::uint32_t width, std::uint32_t height, bool upsideDown, std::uint8_t fill) {
  Output o;
  o.rowBytes = c.pixelBytes * width;
  o.stride = o.rowBytes + 16;
  o.bytes.assign(o.stride * (height + 2), fill);
  std::uint8_t* first = o.bytes.data() + o.stride * (upsideDown ? height : 1);
  const std::ptrdiff_t stride =
      upsideDown ? -static_cast<std::ptrdiff_t>(o.stride) : static_cast<std::ptrdiff_t>(o.stride);
  c.converter(picture.data(), first, width, height, stride, c.tables());
  return o;
}

// Faster forms against the plain ones, byte for byte: the 16-bit gathered form against
// Yuy2ToRgb16, the built vector forms of 24 and 32 bits against their lane-by-lane statement.
TEST(RgbConverterTest, FastFormsMatchTheirPlainForms) {
  const std::pair<int, int> pairs[] = {{1, 0}, {3, 4}, {6, 7}};  // indices into kConverters
  std::mt19937 random(77);
  for (std::uint32_t width : {2u, 4u, 5u, 6u, 7u, 9u, 14u, 33u, 640u}) {
    for (std::uint32_t height : {1u, 3u}) {
      const std::vector<std::uint8_t> picture = RandomPicture(random, width, height);
      for (const auto& [fast, plain] : pairs) {
        for (const bool upsideDown : {false, true}) {
          EXPECT_EQ(Convert(kConverters[fast], picture, width, height, upsideDown, 0x5A).bytes,
                    Convert(kConverters[plain], picture, width, height, upsideDown, 0x5A).bytes)
              << kConverters[fast].name << " width " << width << " height " << height;
        }
      }
    }
  }
}

// Every converter writes exactly 2 x (width / 2) pixels of each row (the 32-bit plain form leaves
// the fourth bytes), at the row's start plus r strides, and nothing else; a width that is not a
// multiple of 4 gets its last pair converted like any other pair.
TEST(RgbConverterTest, RowGeometryAndTheLastPair) {
  std::mt19937 random(5);
  for (const ConverterCase& c : kConverters) {
    for (std::uint32_t width : {4u, 5u, 6u, 7u, 8u, 10u, 13u}) {
      SCOPED_TRACE(testing::Message() << c.name << " width " << width);
      const std::uint32_t height = 3;
      const std::vector<std::uint8_t> picture = RandomPicture(random, width, height);
      // The same rows widened to a multiple of 4 with one more pair: its first pairs are
      // converted in whole four-pixel steps.
      const std::uint32_t wide = (width / 2 + 2) / 2 * 4;
      std::vector<std::uint8_t> widened(2 * static_cast<std::size_t>(wide) * height, 0x80);
      for (std::uint32_t r = 0; r < height; ++r) {
        std::memcpy(&widened[2 * wide * r], &picture[2 * width * r], 2 * width);
      }
      for (const bool upsideDown : {false, true}) {
        const Output a = Convert(c, picture, width, height, upsideDown, 0x5A);
        const Output b = Convert(c, picture, width, height, upsideDown, 0xC3);
        const Output w = Convert(c, widened, wide, height, upsideDown, 0x5A);
        const std::size_t written = c.pixelBytes * (width / 2 * 2);
        for (std::size_t row = 0; row < height + 2; ++row) {
          const bool inside = row >= 1 && row <= height;
          for (std::size_t i = 0; i < a.stride; ++i) {
            const std::size_t at = row * a.stride + i;
            const bool keepsFourth = c.converter == &Yuy2ToRgb32 && i % 4 == 3;
            if (inside && i < written && !keepsFourth) {
              ASSERT_EQ(a.bytes[at], b.bytes[at]) << "row " << row << " byte " << i;
              ASSERT_EQ(a.bytes[at], w.bytes[row * w.stride + i]) << "row " << row << " byte " << i;
            } else {
              ASSERT_EQ(a.bytes[at], 0x5A) << "row " << row << " byte " << i;
              ASSERT_EQ(b.bytes[at], 0xC3) << "row " << row << " byte " << i;
            }
          }
        }
      }
    }
  }
}

TEST(RgbConverterTest, FourthByteOf32BitPixels) {
  std::mt19937 random(9);
  const std::vector<std::uint8_t> picture = RandomPicture(random, 16, 2);
  for (const ConverterCase& c : kConverters) {
    if (c.pixelBytes != 4) continue;
    const Output o = Convert(c, picture, 16, 2, false, 0xFF);
    for (std::size_t row = 1; row <= 2; ++row) {
      for (std::size_t p = 0; p < 16; ++p) {
        const std::uint8_t fourth = o.bytes[row * o.stride + 4 * p + 3];
        EXPECT_EQ(fourth, c.converter == &Yuy2ToRgb32 ? 0xFF : 0) << c.name;
      }
    }
  }
}

// Grey forms store each pixel's own table entry: all of it at 16 and 32 bits, three bytes at 24.
TEST(RgbConverterTest, GreyFormsStoreTheEntryOfEachLuma) {
  const test::RgbTableSet& t = test::DefaultTables();
  std::vector<std::uint8_t> picture(512);
  for (int i = 0; i < 256; ++i) {
    picture[2 * i] = static_cast<std::uint8_t>(i);
    picture[2 * i + 1] = static_cast<std::uint8_t>(255 - i);  // chroma is not read
  }
  std::vector<std::uint8_t> out16(512), out24(768), out32(1024);
  Yuy2ToRgb16Grey(picture.data(), out16.data(), 256, 1, 512, t.Grey555());
  Yuy2ToRgb24Grey(picture.data(), out24.data(), 256, 1, 768, t.PackedGrey());
  Yuy2ToRgb32Grey(picture.data(), out32.data(), 256, 1, 1024, t.PackedGrey());
  for (int i = 0; i < 256; ++i) {
    std::uint16_t p16;
    std::uint32_t p32;
    std::memcpy(&p16, &out16[2 * i], 2);
    std::memcpy(&p32, &out32[4 * i], 4);
    EXPECT_EQ(p16, t.grey555[i]);
    EXPECT_EQ(p32, t.packedGrey[i]);
    EXPECT_EQ(out24[3 * i] | out24[3 * i + 1] << 8 | out24[3 * i + 2] << 16,
              static_cast<int>(t.packedGrey[i]));
  }
}

}  // namespace
}  // namespace drk
