// SPDX-License-Identifier: BSD-2-Clause
// The RGB conversion tables and helpers: the fixed-point sample values, the worked colours of every
// form with ChromaAlwaysEnabled both ways, the clamp and guard-bit behaviour of the packed words,
// the chroma fade and channel layouts of the 16-bit table, and the grey tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "convert/rgb.h"
#include "tests/convert/rgb_test_support.h"

namespace drk {
namespace {

using test::Channels;
using test::ConvertOnePair;
using test::RgbTableSet;

TEST(RgbHelpersTest, SampleValues) {
  const std::pair<int, int> luma[] = {{16, 0},    {17, 1}, {128, 130}, {235, 254},
                                      {254, 255}, {0, 0},  {255, 255}};
  for (const auto& [i, expected] : luma) EXPECT_EQ(LumaScale(i), expected) << "L(" << i << ")";
  const std::pair<int, int> chroma[] = {{0, -128}, {16, -126}, {126, -1}, {127, 0},
                                        {128, 0},  {129, 1},   {192, 73}, {240, 127}};
  for (const auto& [i, expected] : chroma) {
    EXPECT_EQ(ExpandChroma(i), expected) << "c(" << i << ")";
  }
  // BU, GU, GV, RV at the extremes of the expanded chroma.
  EXPECT_EQ(BlueFromU(-128), -227);
  EXPECT_EQ(GreenFromU(-128), 44);
  EXPECT_EQ(GreenFromV(-128), 91);
  EXPECT_EQ(RedFromV(-128), -179);
  EXPECT_EQ(BlueFromU(127), 225);
  EXPECT_EQ(GreenFromU(127), -44);
  EXPECT_EQ(GreenFromV(127), -91);
  EXPECT_EQ(RedFromV(127), 178);
}

TEST(RgbHelpersTest, WhiteLimitFollowsTheSetting) {
  EXPECT_EQ(WhiteLimit(false), 235);
  EXPECT_EQ(WhiteLimit(true), 255);
}

// Worked colours: 16-bit as (red, green, blue) channel values, 24/32-bit as bytes (blue, green,
// red).
struct WorkedColour {
  std::uint8_t y, u, v;
  bool chromaAlwaysEnabled;
  Channels rgb555, rgb565;
  std::uint8_t plain[3], mmx[3];
};

const WorkedColour kWorkedColours[] = {
    {128, 128, 128, false, {16, 16, 17}, {16, 32, 17}, {130, 130, 130}, {130, 130, 130}},
    {81, 90, 240, false, {31, 0, 0}, {31, 0, 0}, {1, 0, 253}, {1, 0, 253}},
    {145, 54, 34, false, {0, 31, 0}, {0, 63, 0}, {3, 254, 3}, {3, 254, 3}},
    {41, 240, 110, false, {0, 0, 31}, {0, 1, 31}, {254, 0, 2}, {254, 0, 2}},
    {16, 128, 128, false, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {240, 200, 128, false, {31, 31, 31}, {31, 63, 31}, {0, 254, 254}, {255, 255, 255}},
    // The same colours with ChromaAlwaysEnabled set: no fade in the 16-bit table, W = 255. The
    // 565 values of the last two rows follow from the same rule (weight 64, luma 2 and 255).
    {128, 128, 128, true, {16, 16, 17}, {16, 32, 17}, {130, 130, 130}, {130, 130, 130}},
    {81, 90, 240, true, {31, 0, 0}, {31, 0, 0}, {1, 0, 253}, {1, 0, 253}},
    {145, 54, 34, true, {0, 31, 0}, {0, 63, 0}, {3, 254, 3}, {3, 254, 3}},
    {41, 240, 110, true, {0, 0, 31}, {0, 1, 31}, {254, 0, 2}, {254, 0, 2}},
    {16, 128, 128, true, {1, 0, 1}, {1, 0, 1}, {0, 0, 0}, {0, 0, 0}},
    {240, 200, 128, true, {31, 27, 31}, {31, 56, 31}, {254, 227, 254}, {255, 227, 255}},
};

TEST(RgbWorkedColoursTest, EveryFormGivesTheWorkedValues) {
  for (const WorkedColour& w : kWorkedColours) {
    SCOPED_TRACE(testing::Message() << "Y " << int{w.y} << " U " << int{w.u} << " V " << int{w.v}
                                    << " setting " << w.chromaAlwaysEnabled);
    test::ScopedSetting setting(Settings().chromaAlwaysEnabled, w.chromaAlwaysEnabled);
    const RgbTableSet tables;
    for (RgbConverter rgb16 : {&Yuy2ToRgb16, &Yuy2ToRgb16Mmx}) {
      std::uint16_t p555, p565;
      std::memcpy(&p555, ConvertOnePair(rgb16, tables.Rgb555(), w.y, w.u, w.v, 2).data(), 2);
      std::memcpy(&p565, ConvertOnePair(rgb16, tables.Rgb565(), w.y, w.u, w.v, 2).data(), 2);
      EXPECT_EQ(test::Split555(p555), w.rgb555);
      EXPECT_EQ(test::Split565(p565), w.rgb565);
    }
    const std::vector<std::uint8_t> plain(w.plain, w.plain + 3), mmx(w.mmx, w.mmx + 3);
    EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb24, tables.Packed(), w.y, w.u, w.v, 3), plain);
    EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb24Mmx, tables.Packed(), w.y, w.u, w.v, 3), mmx);
    std::vector<std::uint8_t> plain32 = plain, mmx32 = mmx;
    plain32.push_back(0xA5);  // the plain form leaves the fourth byte as it was
    mmx32.push_back(0);
    EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb32, tables.Packed(), w.y, w.u, w.v, 4), plain32);
    EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb32Mmx, tables.Packed(), w.y, w.u, w.v, 4), mmx32);
  }
}

TEST(RgbPackedTableTest, ClampTable) {
  const PackedRgbTables& t = *test::DefaultTables().packed;
  for (int k = 0; k < 1024; ++k) {
    const int expected = k <= 253 ? k : (k <= 511 ? 254 : 0);
    ASSERT_EQ(t.clamp[k], expected) << k;
  }
}

TEST(RgbPackedTableTest, LumaAtOrAboveTheWhiteLimit) {
  for (const bool on : {false, true}) {
    test::ScopedSetting setting(Settings().chromaAlwaysEnabled, on);
    const RgbTableSet tables;
    const PackedRgbTables& t = *tables.packed;
    for (int i = 0; i < 256; ++i) {
      const bool white = i >= WhiteLimit(on);
      const std::uint32_t h = white ? 383u : static_cast<std::uint32_t>(LumaScale(i));
      EXPECT_EQ(t.yPacked[i], h | h << 11 | h << 22) << i;
      const std::int16_t hw = static_cast<std::int16_t>(white ? 1000 : LumaScale(i));
      const std::int16_t words[4] = {hw, hw, hw, 0};
      EXPECT_EQ(std::memcmp(t.yWords[i], words, sizeof words), 0) << i;
    }
  }
}

// The plain packed addition carries out of the green field into red when both green
// contributions are negative and luma plus both is not: Y 100 (L 97), U = V = 140 (c 14) has red
// 97 + RV 20 = 117 in the Mmx results and 118 in the plain form.
TEST(RgbPackedTableTest, GreenCarryAddsOneToRed) {
  const test::RgbTableSet& tables = test::DefaultTables();
  const std::vector<std::uint8_t> plain =
      ConvertOnePair(&Yuy2ToRgb24, tables.Packed(), 100, 140, 140, 3);
  const std::vector<std::uint8_t> mmx =
      ConvertOnePair(&Yuy2ToRgb24Mmx, tables.Packed(), 100, 140, 140, 3);
  EXPECT_EQ(plain, (std::vector<std::uint8_t>{122, 82, 118}));
  EXPECT_EQ(mmx, (std::vector<std::uint8_t>{122, 82, 117}));
  // With a positive green contribution (U below 128) there is no carry.
  EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb24, tables.Packed(), 100, 100, 140, 3)[2], 117);
}

// A luma at or above W puts 383 in each field; a blue contribution above 128 (U of 192 or more)
// pushes the field past 511, which the clamp table reads as negative.
TEST(RgbPackedTableTest, WhiteFieldAbove511ReadsAsNegative) {
  const test::RgbTableSet& tables = test::DefaultTables();
  for (int u = 0; u < 256; ++u) {
    const std::uint8_t blue =
        ConvertOnePair(&Yuy2ToRgb24, tables.Packed(), 235, static_cast<std::uint8_t>(u), 128, 3)[0];
    if (u >= 192) {
      EXPECT_EQ(blue, 0) << u;
    } else if (u >= 128) {
      EXPECT_EQ(blue, 254) << u;
    }
    EXPECT_EQ(ConvertOnePair(&Yuy2ToRgb24Mmx, tables.Packed(), 235, static_cast<std::uint8_t>(u),
                             128, 3)[0],
              255)
        << u;
  }
}

TEST(RgbPackedTableTest, U127AndU128GiveTheSameColour) {
  const test::RgbTableSet& tables = test::DefaultTables();
  for (int y = 0; y < 256; y += 17) {
    for (int v = 0; v < 256; v += 15) {
      const auto yb = static_cast<std::uint8_t>(y), vb = static_cast<std::uint8_t>(v);
      for (RgbConverter converter : {&Yuy2ToRgb24, &Yuy2ToRgb24Mmx}) {
        EXPECT_EQ(ConvertOnePair(converter, tables.Packed(), yb, 127, vb, 3),
                  ConvertOnePair(converter, tables.Packed(), yb, 128, vb, 3));
        EXPECT_EQ(ConvertOnePair(converter, tables.Packed(), yb, vb, 127, 3),
                  ConvertOnePair(converter, tables.Packed(), yb, vb, 128, 3));
      }
    }
  }
  // The 16-bit table puts them in chroma indices 15 and 16, which differ.
  std::uint16_t a, b;
  std::memcpy(&a, ConvertOnePair(&Yuy2ToRgb16, tables.Rgb565(), 128, 127, 128, 2).data(), 2);
  std::memcpy(&b, ConvertOnePair(&Yuy2ToRgb16, tables.Rgb565(), 128, 128, 128, 2).data(), 2);
  EXPECT_NE(a, b);
}

// Whatever the setting, the two 24/32-bit forms agree within one, except that the plain form
// tops out at 254 and, with ChromaAlwaysEnabled 0, a luma at or above 235 is pure white in the
// Mmx results. Every Y, U and V.
TEST(RgbPackedTableTest, PlainAndMmxResultsDifferByAtMostOne) {
  for (const bool on : {false, true}) {
    test::ScopedSetting setting(Settings().chromaAlwaysEnabled, on);
    const RgbTableSet tables;
    const int white = WhiteLimit(on);
    std::vector<std::uint8_t> source(256 * 2 * 256);
    std::vector<std::uint8_t> plain(256 * 4 * 256), mmx(plain.size());
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        for (int i = 0; i < 128; ++i) {
          std::uint8_t* pair = &source[(v * 128 + i) * 4];
          pair[0] = static_cast<std::uint8_t>(2 * i);
          pair[1] = static_cast<std::uint8_t>(u);
          pair[2] = static_cast<std::uint8_t>(2 * i + 1);
          pair[3] = static_cast<std::uint8_t>(v);
        }
      }
      Yuy2ToRgb32(source.data(), plain.data(), 256, 256, 1024, tables.Packed());
      Yuy2ToRgb32Mmx(source.data(), mmx.data(), 256, 256, 1024, tables.Packed());
      for (std::size_t p = 0; p < 256 * 256; ++p) {
        const int y = static_cast<int>(p % 256);
        if (y >= white) {
          ASSERT_EQ(mmx[4 * p] & mmx[4 * p + 1] & mmx[4 * p + 2], 255) << "U " << u << " Y " << y;
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          const int d = plain[4 * p + c] - mmx[4 * p + c];
          ASSERT_TRUE(d == 0 || d == 1 || d == -1 ||
                      (plain[4 * p + c] == 254 && mmx[4 * p + c] == 255))
              << "U " << u << " V " << p / 256 << " Y " << y << " channel " << c;
        }
      }
    }
  }
}

TEST(Rgb16TableTest, TopLumaIndicesAreWhiteOnlyWithTheFade) {
  for (const bool on : {false, true}) {
    test::ScopedSetting setting(Settings().chromaAlwaysEnabled, on);
    const RgbTableSet tables;
    int white = 0;
    for (std::uint32_t k = 59; k < 64; ++k) {
      for (std::uint32_t c = 0; c < 1024; ++c) {
        white += tables.rgb555[k << 10 | c] == 0x7FFF;
        EXPECT_EQ(tables.rgb565[k << 10 | c] == 0xFFFF, tables.rgb555[k << 10 | c] == 0x7FFF);
      }
    }
    EXPECT_EQ(white == 5 * 1024, !on);
    // Index 58 still has colour either way (weight 16 with the fade).
    EXPECT_NE(tables.rgb555[58 << 10 | 31 << 5 | 0], tables.rgb555[58 << 10 | 0 << 5 | 31]);
  }
}

TEST(Rgb16TableTest, ChannelLayoutFromTheMasks) {
  const std::uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  const std::uint32_t m444[3] = {0x0F00, 0x00F0, 0x000F};
  const std::uint32_t zeroGreen[3] = {0xF800, 0, 0x001F};
  std::vector<std::uint16_t> t555(65536), t565(65536), t444(65536), tZero(65536), tNull(65536);
  BuildRgb16Table(nullptr, false, tNull.data());
  BuildRgb16Table(m565, false, t565.data());
  BuildRgb16Table(m444, false, t444.data());
  BuildRgb16Table(zeroGreen, false, tZero.data());
  EXPECT_EQ(tZero, tNull);  // any mask zero: 555
  // The white entry (luma index 63) shows each channel at its maximum and nothing else.
  EXPECT_EQ(t565[63 << 10], 0xFFFF);
  EXPECT_EQ(tNull[63 << 10], 0x7FFF);
  EXPECT_EQ(t444[63 << 10], 0x0FFF);
  // Mid grey: 565 green has twice the steps of 555 green.
  EXPECT_EQ(test::Split565(t565[32 << 10 | 16 << 5 | 16]), (Channels{16, 32, 17}));
  EXPECT_EQ(t444[32 << 10 | 16 << 5 | 16], 8 << 8 | 8 << 4 | 8);  // 135, 130, 136 in 4 bits
}

TEST(RgbGreyTableTest, GreyEntries) {
  const test::RgbTableSet& tables = test::DefaultTables();
  std::vector<std::uint16_t> grey565(256);
  BuildRgb16GreyTable(test::kMasks565, grey565.data());
  for (int i = 0; i < 256; ++i) {
    const auto l = static_cast<std::uint32_t>(LumaScale(i));
    // 16 bits: not capped at 254.
    EXPECT_EQ(tables.grey555[i], ((l * 31 + 127) / 255) * 0x421u) << i;
    EXPECT_EQ(grey565[i],
              ((l * 31 + 127) / 255) << 11 | ((l * 63 + 127) / 255) << 5 | (l * 31 + 127) / 255)
        << i;
    const std::uint32_t v = l < 254 ? l : 254;
    EXPECT_EQ(tables.packedGrey[i], v * 0x010101u) << i;
  }
  EXPECT_EQ(tables.grey555[255], 0x7FFF);
  EXPECT_EQ(tables.packedGrey[255], 0xFEFEFEu);
}

}  // namespace
}  // namespace drk
