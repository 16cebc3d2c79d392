// SPDX-License-Identifier: BSD-2-Clause
// Stretching: the run tables, the set-up of the scaling slots, and each stretcher against a small
// model written from the stretchers' pair and row tables, between buffers and in place; the Mmx
// results against the plain ones; odd widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "pipeline/settings.h"
#include "pipeline/stretch.h"
#include "platform/heap.h"
#include "tests/support/random_bytes.h"
#include "tests/support/scoped_setting.h"

namespace drk {
namespace {

struct TableDeleter {
  void operator()(std::uint8_t* block) const { platform::FreeBlock(block); }
};
using Table = std::unique_ptr<std::uint8_t, TableDeleter>;

std::vector<int> RunsOf(const std::uint8_t* table, std::uint32_t count) {
  std::vector<int> runs;
  for (std::uint32_t k = 0; k < count; ++k) runs.push_back(table[kStretchRunsOffset + k]);
  return runs;
}

// Runs of 2 everywhere except the listed places.
std::vector<int> RunsWith(std::uint32_t count, std::initializer_list<std::pair<int, int>> others) {
  std::vector<int> runs(count, 2);
  for (const auto& [k, n] : others) runs[k] = n;
  return runs;
}

TEST(StretchTableTest, RunsOfTheWorkedRatios) {
  struct Case {
    std::uint32_t a, b;
    std::vector<int> runs;
  };
  const Case cases[] = {
      {2, 3, {2, 1}},
      {3, 4, {2, 1, 1}},
      {1, 3, {3}},
      {78, 160, RunsWith(78, {{0, 3}, {19, 3}, {38, 3}, {57, 3}, {76, 3}, {77, 1}})},
      {119, 240, RunsWith(119, {{0, 3}, {50, 3}, {101, 3}, {118, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.a << ", " << c.b << ")");
    const Table table(BuildStretchTable(c.a, c.b));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(RunsOf(table.get(), c.a), c.runs);
    EXPECT_EQ(std::accumulate(c.runs.begin(), c.runs.end(), 0), static_cast<int>(c.b));
    // The rest of the run area stays zero, and the thirds table is i / 3 wherever the
    // interpolation reads it (2 x 255 + 255 at most).
    for (std::uint32_t k = kStretchRunsOffset + c.a; k < kStretchTableSize; ++k) {
      ASSERT_EQ(table.get()[k], 0) << "byte " << k;
    }
    for (std::uint32_t i = 0; i <= 3 * 255; ++i) ASSERT_EQ(table.get()[i], i / 3);
  }
}

TEST(StretchTableTest, RefusedRatios) {
  const std::uint32_t refused[][2] = {
      {1, 4}, {59, 240},      {0, 3},
      {3, 0}, {65536, 65537}, {2000, 3000}};  // the runs of 2000 intervals do not fit
  for (const auto& r : refused) {
    EXPECT_EQ(BuildStretchTable(r[0], r[1]), nullptr) << r[0] << ", " << r[1];
  }
}

// A zero-filled decompression state whose blocks are released at the end.
struct ScalingInstance {
  Decompressor instance{};
  ~ScalingInstance() { ResetDecompressor(instance); }
  void SetUp(std::uint32_t mode, std::uint16_t codedWidth, std::uint16_t codedHeight,
             LONG streamWidth, LONG streamHeight) {
    const FrameHeader header{mode << FrameFlag::ModeShift, codedWidth, codedHeight};
    BITMAPINFOHEADER input{};
    input.biWidth = streamWidth;
    input.biHeight = streamHeight;
    SetUpStretch(header, instance, &input, LoadSetting(Settings().mmx) != 0);
  }
};

TEST(StretchSetUpTest, ChoosesRoutinesByRatioAndMmxFlag) {
  struct Case {
    std::uint16_t codedWidth, codedHeight;
    LONG streamWidth, streamHeight;
    bool mmx;
    StretchRoutine horizontal, vertical;
  };
  const Case cases[] = {
      {160, 120, 320, 240, false, StretchWidthInterpolated, StretchHeightInterpolated},
      {160, 120, 320, 240, true, StretchWidthInterpolatedMmx, StretchHeightInterpolatedMmx},
      {64, 60, 320, 240, false, StretchWidthReplicated, StretchHeightReplicated},
      {320, 120, 320, 240, true, nullptr, StretchHeightInterpolatedMmx},
      {200, 240, 320, 240, false, StretchWidthInterpolated, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codedWidth << "x" << c.codedHeight << " mmx " << c.mmx);
    const test::ScopedSetting mmx(Settings().mmx, c.mmx);
    ScalingInstance s;
    s.SetUp(5, c.codedWidth, c.codedHeight, c.streamWidth, c.streamHeight);
    const Decompressor& in = s.instance;
    EXPECT_EQ(in.scaling[0].routines[kHorizontal], c.horizontal);
    EXPECT_EQ(in.scaling[0].routines[kVertical], c.vertical);
    const bool interpolatedH = c.horizontal != nullptr && c.horizontal != StretchWidthReplicated;
    const bool interpolatedV = c.vertical != nullptr && c.vertical != StretchHeightReplicated;
    EXPECT_EQ(in.scaling[0].tables[kHorizontal] != nullptr, interpolatedH);
    EXPECT_EQ(in.scaling[0].tables[kVertical] != nullptr, interpolatedV);
    EXPECT_NE(in.yuy2Buffer, nullptr);
    EXPECT_EQ(in.scaling[0].codedSize.width, c.codedWidth);
    EXPECT_EQ(in.scaling[0].targetHeight, c.streamHeight);
  }
}

TEST(StretchSetUpTest, SecondFrameReusesTheSlotAndModeOneHasItsOwn) {
  const test::ScopedSetting mmx(Settings().mmx, 0);
  ScalingInstance s;
  Decompressor& in = s.instance;
  s.SetUp(5, 160, 120, 320, 240);
  const std::uint8_t* table = in.scaling[0].tables[kHorizontal];
  const std::uint8_t* buffer = in.yuy2Buffer;
  ASSERT_NE(table, nullptr);
  ASSERT_NE(buffer, nullptr);
  // The same coded size again: nothing is rebuilt.
  s.SetUp(6, 160, 120, 320, 240);
  EXPECT_EQ(in.scaling[0].tables[kHorizontal], table);
  EXPECT_EQ(in.yuy2Buffer, buffer);
  // A packed 4:1:1 frame of another size sets up slot 1 and leaves slot 0 as it was.
  s.SetUp(1, 64, 60, 320, 240);
  EXPECT_EQ(in.scaling[1].routines[kHorizontal], StretchWidthReplicated);
  EXPECT_EQ(in.scaling[1].routines[kVertical], StretchHeightReplicated);
  EXPECT_EQ(in.scaling[0].tables[kHorizontal], table);
  EXPECT_EQ(in.scaling[0].routines[kHorizontal], StretchWidthInterpolated);
  EXPECT_EQ(in.scaling[0].codedSize.width, 160);
  EXPECT_EQ(in.scaling[1].codedSize.width, 64);
  // Back to slot 0 with its size: still no rebuild there.
  table = in.scaling[0].tables[kHorizontal];
  s.SetUp(5, 160, 120, 320, 240);
  EXPECT_EQ(in.scaling[0].tables[kHorizontal], table);
}

TEST(StretchSetUpTest, FullSizeFrameClearsTheSlot) {
  ScalingInstance s;
  Decompressor& in = s.instance;
  s.SetUp(5, 160, 120, 320, 240);
  ASSERT_NE(in.scaling[0].routines[kHorizontal], nullptr);
  std::uint8_t* buffer = in.yuy2Buffer;
  s.SetUp(5, 320, 240, 320, 240);
  EXPECT_EQ(in.scaling[0].routines[kHorizontal], nullptr);
  EXPECT_EQ(in.scaling[0].routines[kVertical], nullptr);
  EXPECT_EQ(in.scaling[0].tables[kHorizontal], nullptr);
  EXPECT_EQ(in.scaling[0].tables[kVertical], nullptr);
  EXPECT_EQ(in.scaling[0].codedSize.width, 0);
  EXPECT_EQ(in.scaling[0].targetWidth, 0);
  EXPECT_EQ(in.yuy2Buffer, buffer);
}

// ---- Models of the stretchers, straight from their pair and row tables.

using Picture = std::vector<std::uint8_t>;

Picture RandomPicture(std::uint32_t width, std::uint32_t height, std::mt19937& random) {
  return test::RandomBytes(random, 2 * width * height);
}

// The lone last pixel of an odd-width row repeats the luma of the last pair's right pixel, with
// that pair's U.
void ModelLonePixel(std::uint8_t* row, std::uint32_t newWidth) {
  if (newWidth % 2 == 0) return;
  row[2 * newWidth - 2] = row[2 * newWidth - 6 + 2];
  row[2 * newWidth - 1] = row[2 * newWidth - 6 + 1];
}

// Destination pairs of one source pair under run n (Y0, U, Y1, V, and Yn to the right).
std::vector<std::array<int, 4>> ModelPairs(int n, int y0, int u, int y1, int v, int yn) {
  switch (n) {
    case 1:
      return {{y0, u, y1, v}};
    case 2:
      return {{y0, u, (y0 + y1) / 2, v}, {y1, u, (y1 + yn) / 2, v}};
    case 3:
      return {{y0, u, (2 * y0 + y1) / 3, v},
              {(y0 + 2 * y1) / 3, u, y1, v},
              {(2 * y1 + yn) / 3, u, (y1 + 2 * yn) / 3, v}};
    default:
      return {{y0, u, (3 * y0 + y1) / 4, v},
              {(y0 + y1) / 2, u, (y0 + 3 * y1) / 4, v},
              {y1, u, (3 * y1 + yn) / 4, v},
              {(y1 + yn) / 2, u, (y1 + 3 * yn) / 4, v}};
  }
}

// A run table applies from the right: run k belongs to source pair a - 1 - k.
Picture ModelWidthInterpolated(const Picture& in, std::uint32_t w, std::uint32_t h, std::uint32_t W,
                               const std::vector<int>& runs) {
  Picture out(2 * W * h, 0);
  const std::uint32_t a = w / 2 - 2;
  for (std::uint32_t r = 0; r < h; ++r) {
    std::vector<std::array<int, 4>> pairs;
    for (std::uint32_t i = 0; i < a; ++i) {
      const std::uint8_t* p = &in[2 * w * r + 4 * i];
      for (const auto& q : ModelPairs(runs[a - 1 - i], p[0], p[1], p[2], p[3], p[4])) {
        pairs.push_back(q);
      }
    }
    EXPECT_EQ(pairs.size(), W / 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      for (int b = 0; b < 4; ++b)
        out[2 * W * r + 4 * i + b] = static_cast<std::uint8_t>(pairs[i][b]);
    }
    ModelLonePixel(&out[2 * W * r], W);
  }
  return out;
}

// Intervals run from the bottom: interval k is rows (h - 2 - k, h - 1 - k).
Picture ModelHeightInterpolated(const Picture& in, std::uint32_t w, std::uint32_t h,
                                std::uint32_t H, const std::vector<int>& runs) {
  const std::uint32_t rowBytes = 2 * w;
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t A = 0; A + 1 < h; ++A) {
    const int n = runs[h - 2 - A];
    for (int j = 0; j < n; ++j) {
      std::vector<std::uint8_t> row(in.begin() + rowBytes * A, in.begin() + rowBytes * (A + 1));
      for (std::uint32_t x = 0; x < rowBytes; x += 2) {
        const int ya = in[rowBytes * A + x], yb = in[rowBytes * (A + 1) + x];
        // The luma of row j of the run is (n - j) / n of A and j / n of B, rounded down.
        row[x] = static_cast<std::uint8_t>(((n - j) * ya + j * yb) / n);
      }
      rows.push_back(row);
    }
  }
  EXPECT_EQ(rows.size(), H);
  Picture out;
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

Picture ModelWidthReplicated(const Picture& in, std::uint32_t w, std::uint32_t h, std::uint32_t W,
                             const std::vector<int>& /*runs*/) {
  Picture out(2 * W * h, 0);
  const int r = static_cast<int>(std::ceil(double(W) / w));
  int x = static_cast<int>(std::ceil(double(W) / r));
  x += x % 2;
  for (std::uint32_t row = 0; row < h; ++row) {
    int pos = static_cast<int>(W / 2);
    for (int g = 0; pos > 0; ++g) {
      const int m = std::min(r, pos);
      // Only whole pairs of the row: the last one stands in for the half pair of an odd width.
      const int from = std::min(x / 2 - 1 - g, static_cast<int>(w / 2) - 1);
      const std::uint8_t* p = &in[2 * w * row + 4 * from];
      for (int i = 0; i < m; ++i) {
        std::uint8_t* o = &out[2 * W * row + 4 * (pos - m + i)];
        const std::uint8_t y = i < m / 2 ? p[0] : p[2];
        o[0] = y;
        o[1] = p[1];
        o[2] = y;
        o[3] = p[3];
      }
      pos -= m;
    }
    ModelLonePixel(&out[2 * W * row], W);
  }
  return out;
}

Picture ModelHeightReplicated(const Picture& in, std::uint32_t w, std::uint32_t h, std::uint32_t H,
                              const std::vector<int>& /*runs*/) {
  const int r = static_cast<int>(std::ceil(double(H) / h));
  const int e = static_cast<int>(std::ceil(double(H) / r));
  Picture out(2 * w * H);
  int pos = static_cast<int>(H);
  for (int g = 0; pos > 0; ++g) {
    const int m = std::min(r, pos);
    for (int j = 0; j < m; ++j) {
      std::copy(in.begin() + 2 * w * (e - 1 - g), in.begin() + 2 * w * (e - g),
                out.begin() + 2 * w * (pos - m + j));
    }
    pos -= m;
  }
  return out;
}

// Runs a stretcher between two buffers (destination pre-filled) and in place in a buffer of the
// stream's size plus the 4 spare bytes of the intermediate buffer; both must give `expected`,
// and nothing beyond the picture may be written.
void ExpectStretch(StretchRoutine routine, const Picture& in, std::uint32_t w, std::uint32_t h,
                   std::uint32_t newSize, const std::uint8_t* table, const Picture& expected) {
  Picture out(expected.size() + 4, 0xA5);
  routine(in.data(), out.data(), w, h, newSize, table);
  EXPECT_EQ(Picture(out.begin(), out.end() - 4), expected) << "between buffers";
  EXPECT_EQ(Picture(out.end() - 4, out.end()), Picture(4, 0xA5));
  Picture buffer(expected.size() + 4, 0xA5);
  std::copy(in.begin(), in.end(), buffer.begin());
  routine(buffer.data(), buffer.data(), w, h, newSize, table);
  EXPECT_EQ(Picture(buffer.begin(), buffer.end() - 4), expected) << "in place";
}

struct SizeCase {
  std::uint32_t from, to;  // coded and stream size along the stretched direction
  std::uint32_t across;    // the other dimension
};

// Each stretcher against its model, on random pictures of the sizes listed (each stretcher's
// pictures from a generator of its own seed).
using Model = Picture (*)(const Picture& in, std::uint32_t w, std::uint32_t h,
                          std::uint32_t newSize, const std::vector<int>& runs);
struct StretcherCase {
  const char* name;
  StretchRoutine routine;
  Model model;
  bool alongRows;     // stretches the width (else the height)
  bool interpolated;  // reads a run table
  std::uint32_t seed;
  std::vector<SizeCase> sizes;
};

class StretchModelTest : public testing::TestWithParam<StretcherCase> {};

TEST_P(StretchModelTest, MatchesTheModel) {
  const StretcherCase& s = GetParam();
  std::mt19937 random(s.seed);
  for (const SizeCase& c : s.sizes) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", across " << c.across);
    const std::uint32_t w = s.alongRows ? c.from : c.across;
    const std::uint32_t h = s.alongRows ? c.across : c.from;
    // Width: intervals between the pairs but the last two; height: between the rows.
    const std::uint32_t intervals = s.alongRows ? c.from / 2 - 2 : c.from - 1;
    Table table;
    std::vector<int> runs;
    if (s.interpolated) {
      table.reset(BuildStretchTable(intervals, s.alongRows ? c.to / 2 : c.to));
      ASSERT_NE(table, nullptr);
      runs = RunsOf(table.get(), intervals);
    }
    const Picture in = RandomPicture(w, h, random);
    ExpectStretch(s.routine, in, w, h, c.to, table.get(), s.model(in, w, h, c.to, runs));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStretcher, StretchModelTest,
    testing::Values(StretcherCase{"WidthInterpolated",
                                  StretchWidthInterpolated,
                                  ModelWidthInterpolated,
                                  true,
                                  true,
                                  3,
                                  {{160, 320, 3},
                                   {12, 16, 2},
                                   {10, 22, 2},
                                   {100, 150, 2},
                                   {8, 14, 3},
                                   {9, 15, 2},
                                   {11, 21, 2}}},
                    StretcherCase{"HeightInterpolated",
                                  StretchHeightInterpolated,
                                  ModelHeightInterpolated,
                                  false,
                                  true,
                                  4,
                                  {{120, 240, 4}, {3, 4, 6}, {2, 3, 2}, {7, 20, 5}, {5, 8, 7}}},
                    StretcherCase{"WidthReplicated",
                                  StretchWidthReplicated,
                                  ModelWidthReplicated,
                                  true,
                                  false,
                                  5,
                                  {{64, 320, 2}, {4, 20, 3}, {6, 40, 2}, {8, 12, 2}, {4, 17, 2}}},
                    StretcherCase{"HeightReplicated",
                                  StretchHeightReplicated,
                                  ModelHeightReplicated,
                                  false,
                                  false,
                                  7,
                                  {{60, 240, 4}, {3, 13, 2}, {2, 9, 6}, {5, 21, 3}}}),
    [](const testing::TestParamInfo<StretcherCase>& p) { return p.param.name; });

TEST(StretchWidthTest, SixtyFourToThreeHundredTwentyRepeatsEachPairFiveTimes) {
  std::mt19937 random(6);
  const Picture in = RandomPicture(64, 1, random);
  Picture out(640);
  StretchWidthReplicated(in.data(), out.data(), 64, 1, 320, nullptr);
  for (int i = 0; i < 32; ++i) {
    const std::uint8_t* p = &in[4 * i];
    for (int j = 0; j < 5; ++j) {
      const std::uint8_t y = j < 2 ? p[0] : p[2];
      const std::uint8_t* o = &out[4 * (5 * i + j)];
      EXPECT_EQ(Picture(o, o + 4), (Picture{y, p[1], y, p[3]})) << "pair " << i << " copy " << j;
    }
  }
}

TEST(StretchHeightTest, SixtyToTwoHundredFortyRepeatsEveryRowFourTimes) {
  std::mt19937 random(8);
  const Picture in = RandomPicture(4, 60, random);
  Picture out(8 * 240);
  StretchHeightReplicated(in.data(), out.data(), 4, 60, 240, nullptr);
  for (int row = 0; row < 240; ++row) {
    EXPECT_EQ(Picture(out.begin() + 8 * row, out.begin() + 8 * row + 8),
              Picture(in.begin() + 8 * (row / 4), in.begin() + 8 * (row / 4) + 8))
        << "row " << row;
  }
}

// From an odd coded width the replicated stretch reads only whole pairs of each row; the source
// here is exactly 2 x w x h bytes, so a read of the half pair at the end of the last row is caught
// by AddressSanitizer, and rows of distinct values show a read from the next row in any build.
TEST(StretchWidthTest, ReplicatedFromOddWidthReadsOnlyTheRow) {
  const SizeCase cases[] = {{5, 10, 3}, {7, 14, 2}, {5, 11, 2}, {9, 40, 2}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto in = std::make_unique<std::uint8_t[]>(2 * c.from * c.across);
    for (std::uint32_t r = 0; r < c.across; ++r) {
      for (std::uint32_t b = 0; b < 2 * c.from; ++b)
        in[2 * c.from * r + b] = static_cast<std::uint8_t>(16 * r + b);
    }
    Picture out(2 * c.to * c.across, 0xA5);
    StretchWidthReplicated(in.get(), out.data(), c.from, c.across, c.to, nullptr);
    const Picture picture(in.get(), in.get() + 2 * c.from * c.across);
    EXPECT_EQ(out, ModelWidthReplicated(picture, c.from, c.across, c.to, {}));
    for (std::uint32_t r = 0; r < c.across; ++r) {
      for (std::uint32_t b = 0; b < 2 * c.to; ++b) {
        const std::uint8_t v = out[2 * c.to * r + b];
        EXPECT_TRUE(v >= 16 * r && v < 16 * r + 2 * c.from - 2) << "row " << r << " byte " << b;
      }
    }
  }
}

// An odd stream width: every destination row is 2 x W bytes, the last pixel the luma of the
// last one written with its pair's U, and the rows start where the next routine expects them.
TEST(StretchWidthTest, OddStreamWidthFillsWholeRows) {
  std::mt19937 random(9);
  const Picture in = RandomPicture(12, 3, random);
  const Table table(BuildStretchTable(4, 8));
  ASSERT_NE(table, nullptr);
  for (StretchRoutine routine : {StretchWidthInterpolated, StretchWidthReplicated}) {
    Picture out(2 * 17 * 3, 0xA5);
    routine(in.data(), out.data(), 12, 3, 17, table.get());
    for (std::uint32_t r = 0; r < 3; ++r) {
      const std::uint8_t* row = &out[2 * 17 * r];
      EXPECT_EQ(row[32], row[30]) << "row " << r;  // Y of the lone pixel = last Y1
      EXPECT_EQ(row[33], row[29]) << "row " << r;  // its chroma byte = the last pair's U
    }
  }
}

// The Mmx results are the plain forms' pictures on random pictures and ratios, in place.
TEST(StretchMmxTest, MmxResultsEqualPlainForms) {
  // Both forms in place on `in` in buffers of the stretched size plus the 4 spare bytes.
  const auto expectSame = [](StretchRoutine plainForm, StretchRoutine mmxForm, const Picture& in,
                             std::uint32_t w, std::uint32_t h, std::uint32_t newSize,
                             std::size_t bytes, const std::uint8_t* table, const char* direction) {
    Picture plain(bytes + 4, 0x11), mmx = plain;
    std::copy(in.begin(), in.end(), plain.begin());
    std::copy(in.begin(), in.end(), mmx.begin());
    plainForm(plain.data(), plain.data(), w, h, newSize, table);
    mmxForm(mmx.data(), mmx.data(), w, h, newSize, table);
    EXPECT_EQ(mmx, plain) << direction;
  };
  std::mt19937 random(10);
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint32_t w = 6 + random() % 60, h = 2 + random() % 20, across = 1 + random() % 9;
    const std::uint32_t W = w + 1 + random() % (3 * w - 1), H = h + 1 + random() % (3 * h - 1);
    SCOPED_TRACE(testing::Message() << w << " -> " << W << ", " << h << " -> " << H);
    if (const Table table{BuildStretchTable(w / 2 - 2, W / 2)}) {
      expectSame(StretchWidthInterpolated, StretchWidthInterpolatedMmx,
                 RandomPicture(w, across, random), w, across, W, 2 * W * across, table.get(),
                 "width");
    }
    if (const Table table{BuildStretchTable(h - 1, H)}) {
      expectSame(StretchHeightInterpolated, StretchHeightInterpolatedMmx,
                 RandomPicture(across, h, random), across, h, H, 2 * across * H, table.get(),
                 "height");
    }
  }
}

}  // namespace
}  // namespace drk
