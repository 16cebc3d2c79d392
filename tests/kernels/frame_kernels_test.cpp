// SPDX-License-Identifier: BSD-2-Clause
// The frame kernels checked level by level against their C forms: the mirror, the 4:1:1
// expansion and the vertical stretcher's blends, on seeded random rows of every width from 1 to
// 2 x 32 + 3 units and of a 1280-pixel row, from sources ending on the last byte of a page into
// guarded outputs, then once more in place, as the frame routine runs them; and the shrinkers'
// block sums of one staging row, the 8-bit shrinker's picked pixels and the horizontal stretchers'
// rows.
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/frame_kernels.h"
#include "pipeline/stretch.h"
#include "platform/heap.h"
#include "tests/kernels/kernel_check.h"

namespace drk {
namespace {

using kernel_check::Describe;
using kernel_check::FirstDifference;
using kernel_check::GuardedOutput;
using kernel_check::PageEndBytes;
using platform::CpuLevel;

// A row kernel of one input and one output, `inBytes` and `outBytes` per unit.
template <typename Row>
void CheckOneInput(const char* name, Row FrameKernels::*entry, std::uint32_t inBytes,
                   std::uint32_t outBytes, std::uint32_t unitsOf1280, std::uint32_t seed,
                   std::uint32_t* checked) {
  std::mt19937 random(seed);
  kernel_check::CheckEntry(
      [entry](CpuLevel l) { return FrameKernelsFor(l).*entry; },
      [&](Row reference, Row vector, CpuLevel level) {
        for (std::uint32_t count : kernel_check::RowCounts(unitsOf1280)) {
          PageEndBytes source(inBytes * count, random);
          ASSERT_TRUE(source.ok());
          const std::uint32_t outSeed = random();
          GuardedOutput expected(outBytes * count, outSeed), actual(outBytes * count, outSeed);
          reference(source.data(), expected.data(), count);
          vector(source.data(), actual.data(), count);
          std::string difference = FirstDifference(expected, actual);
          ASSERT_TRUE(difference.empty()) << Describe(name, level, "units", count, difference);
          // In place: the source at the start of the output.
          GuardedOutput expectedInPlace(outBytes * count, outSeed),
              actualInPlace(outBytes * count, outSeed);
          std::memcpy(expectedInPlace.data(), source.data(), inBytes * count);
          std::memcpy(actualInPlace.data(), source.data(), inBytes * count);
          reference(expectedInPlace.data(), expectedInPlace.data(), count);
          vector(actualInPlace.data(), actualInPlace.data(), count);
          difference = FirstDifference(expectedInPlace, actualInPlace);
          ASSERT_TRUE(difference.empty())
              << Describe(name, level, "units", count, "in place, " + difference);
        }
      },
      checked);
}

TEST(FrameKernels, MirrorAndExpansionMatchTheirCForms) {
  std::uint32_t checked = 0;
  CheckOneInput(kMirrorRowName, &FrameKernels::mirror, 4, 4, 640, 31, &checked);
  if (HasFatalFailure()) return;
  CheckOneInput(kExpand411RowName, &FrameKernels::expand411, 4, 8, 320, 32, &checked);
  if (HasFatalFailure()) return;
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kSsse3);
}

TEST(FrameKernels, EveryBlendMatchesItsCForm) {
  // The thirds part of a real stretch table.
  std::uint8_t* table = BuildStretchTable(3, 10);
  ASSERT_NE(table, nullptr);
  std::mt19937 random(33);
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kBlendKernelCount; ++e) {
    kernel_check::CheckEntry(
        [e](CpuLevel l) { return FrameKernelsFor(l).blend[e]; },
        [&](BlendRow reference, BlendRow form, CpuLevel level) {
          for (std::uint32_t pixels : kernel_check::RowCounts(1280)) {
            const std::size_t bytes = 2 * std::size_t{pixels};
            PageEndBytes a(bytes, random), b(bytes, random);
            ASSERT_TRUE(a.ok() && b.ok());
            const std::uint32_t seed = random();
            GuardedOutput expected(bytes, seed), actual(bytes, seed);
            reference(a.data(), b.data(), expected.data(), pixels, table);
            form(a.data(), b.data(), actual.data(), pixels, table);
            std::string difference = FirstDifference(expected, actual);
            ASSERT_TRUE(difference.empty())
                << Describe(kBlendKernelNames[e], level, "pixels", pixels, difference);
            // In place over either row, as the stretcher writes them.
            for (int over = 0; over < 2; ++over) {
              GuardedOutput expectedRow(bytes, seed), actualRow(bytes, seed);
              const std::uint8_t* other = over == 0 ? b.data() : a.data();
              std::memcpy(expectedRow.data(), over == 0 ? a.data() : b.data(), bytes);
              std::memcpy(actualRow.data(), expectedRow.data(), bytes);
              std::uint8_t* e0 = expectedRow.data();
              std::uint8_t* a0 = actualRow.data();
              if (over == 0) {
                reference(e0, other, e0, pixels, table);
                form(a0, other, a0, pixels, table);
              } else {
                reference(other, e0, e0, pixels, table);
                form(other, a0, a0, pixels, table);
              }
              difference = FirstDifference(expectedRow, actualRow);
              ASSERT_TRUE(difference.empty()) << Describe(
                  kBlendKernelNames[e], level, "pixels", pixels,
                  std::string(over == 0 ? "over row A, " : "over row B, ") + difference);
            }
          }
        },
        &checked);
    if (HasFatalFailure()) break;
  }
  platform::FreeBlock(table);
  kernel_check::ExpectSomeChecked(checked);
}

// One staging row's block sums for every width of the checker, at block steps and sizes of real
// shrinks and beyond, with the columns past the row's end read as its last and target runs that
// start inside the row; then blocks too large for the vector forms' arithmetic.
TEST(FrameKernels, ShrinkRowsMatchTheirCForms) {
  constexpr std::uint32_t kBytes[kShrinkKernelCount] = {2, 3, 4};
  struct Shape {
    std::uint32_t step, n;
  };
  // The largest block the vector forms take, and one past it, where a 16-bit pixel's masked
  // third channel no longer fits a 32-bit sum.
  const Shape shapes[] = {{0, 1},   {1, 2},   {2, 3},     {3, 4},    {5, 7},
                          {13, 16}, {40, 49}, {1, 65535}, {1, 70000}};
  std::mt19937 random(34);
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kShrinkKernelCount; ++e) {
    kernel_check::CheckEntry(
        [e](CpuLevel l) { return FrameKernelsFor(l).shrink[e]; },
        [&](ShrinkRow reference, ShrinkRow form, CpuLevel level) {
          for (const Shape& shape : shapes) {
            const bool huge = shape.n > 60000;
            for (std::uint32_t count : kernel_check::RowCounts(huge ? 2 : 640)) {
              if (huge && count > 3) continue;
              const std::uint32_t x0 = random() % 3;
              // Rows that end inside, at and past the last block's samples.
              const std::uint32_t span = (x0 + count - 1) * shape.step + shape.n;
              const std::uint32_t iw = span + 2 > 4 ? span + 2 - random() % 5 : 1 + random() % 3;
              const std::size_t rowBytes = std::size_t{kBytes[e]} * iw;
              PageEndBytes row(rowBytes, random);
              ASSERT_TRUE(row.ok());
              // The large blocks at the largest sums.
              if (huge) std::memset(row.data(), 0xFF, rowBytes);
              std::vector<std::uint32_t> expected(3 * count);
              for (std::uint32_t& t : expected) t = random() % 100000;
              std::vector<std::uint32_t> actual = expected;
              reference(row.data(), expected.data(), x0, count, iw, shape.step, shape.n);
              form(row.data(), actual.data(), x0, count, iw, shape.step, shape.n);
              for (std::uint32_t i = 0; i < 3 * count; ++i) {
                ASSERT_EQ(expected[i], actual[i])
                    << Describe(kShrinkKernelNames[e], level, "pixels", count,
                                "step " + std::to_string(shape.step) + ", block " +
                                    std::to_string(shape.n) + ", row of " + std::to_string(iw) +
                                    ", first differing sum " + std::to_string(i));
              }
            }
          }
        },
        &checked);
    if (HasFatalFailure()) break;
  }
  kernel_check::ExpectSomeChecked(checked);
}

// Sums of every size a block can give (whole multiples of n among them, where a truncation that
// falls short shows: m x 49 times the double nearest 1 / 49 is just below m), block sizes up to
// the largest the vector forms take and past it.
TEST(FrameKernels, ShrinkMeansMatchTheCForm) {
  std::mt19937 random(35);
  std::uint32_t checked = 0;
  kernel_check::CheckEntry(
      [](CpuLevel l) { return FrameKernelsFor(l).shrinkMean; },
      [&](ShrinkMeanRow reference, ShrinkMeanRow form, CpuLevel level) {
        for (std::uint32_t n :
             {1u, 2u, 3u, 5u, 7u, 16u, 49u, 103u, 255u, 1000u, 65535u, 65536u, 100000u}) {
          for (std::uint32_t count : kernel_check::RowCounts(3 * 640)) {
            std::vector<std::uint32_t> totals(count);
            for (std::uint32_t& t : totals) {
              const std::uint32_t whole = random() % 256;
              // A whole multiple, one below one, or any sum below 256 n.
              switch (random() % 3) {
                case 0:
                  t = whole * n;
                  break;
                case 1:
                  t = whole * n == 0 ? 0 : whole * n - 1;
                  break;
                default:
                  t = static_cast<std::uint32_t>(random() % (256ull * n));
                  break;
              }
              t &= (1u << 24) - 1;
            }
            std::vector<std::uint16_t> expected(count + 8, 0xA5A5), actual(count + 8, 0xA5A5);
            reference(totals.data(), expected.data(), count, n);
            form(totals.data(), actual.data(), count, n);
            ASSERT_EQ(expected, actual) << Describe(kShrinkMeanRowName, level, "sums", count,
                                                    "block of " + std::to_string(n));
          }
        }
      },
      &checked);
  kernel_check::ExpectSomeChecked(checked);
}

// The 8-bit shrinker's row at every step a shrink gives (1 to the width of a 1280-pixel row into a
// pixel) and every width of the checker, from a row that ends on its last picked byte.
TEST(FrameKernels, ShrinkPixels8MatchesItsCForm) {
  std::mt19937 random(36);
  std::uint32_t checked = 0;
  kernel_check::CheckEntry(
      [](CpuLevel l) { return FrameKernelsFor(l).shrinkPixels8; },
      [&](ShrinkPixels8Row reference, ShrinkPixels8Row form, CpuLevel level) {
        for (std::uint32_t step : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 13u, 64u, 1280u}) {
          for (std::uint32_t count : kernel_check::RowCounts(1280 / step < 1 ? 1 : 1280 / step)) {
            const std::size_t bytes = std::size_t{count - 1} * step + 1;
            PageEndBytes source(bytes, random);
            ASSERT_TRUE(source.ok());
            const std::uint32_t seed = random();
            GuardedOutput expected(count, seed), actual(count, seed);
            reference(source.data(), expected.data(), count, step);
            form(source.data(), actual.data(), count, step);
            const std::string difference = FirstDifference(expected, actual);
            ASSERT_TRUE(difference.empty())
                << Describe(kShrinkPixels8RowName, level, "pixels", count,
                            "step " + std::to_string(step) + ", " + difference);
          }
        }
      },
      &checked);
  kernel_check::ExpectSomeChecked(checked);
}

// The horizontal stretchers' rows: source widths of the checker (2 x 32 + 3 and a 640-pixel row
// stretched to 1280) to the larger widths their tables allow, odd ones among them, from sources
// ending on the last byte of a page into guarded rows, and in place (the source at the start of
// the destination row, as in the first row of a frame). A level without a vector form of an
// entry keeps the C form, and the entry is then not run.
TEST(FrameKernels, StretchWidthRowsMatchTheirCForms) {
  std::mt19937 random(37);
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kStretchWidthKernelCount; ++e) {
    kernel_check::CheckEntry(
        [e](CpuLevel l) { return FrameKernelsFor(l).stretchWidth[e]; },
        [&](StretchWidthRow reference, StretchWidthRow form, CpuLevel level) {
          const bool interpolated = e == kStretchWidthInterpolated;
          for (std::uint32_t width : kernel_check::RowCounts(640)) {
            if (width < (interpolated ? 6u : 2u)) continue;
            // Near two times (the runs the vector forms double whole) and anywhere up to the
            // largest stretch of the routine.
            for (const std::uint32_t newWidth :
                 {width == 640 ? 1280 : 2 * width + random() % 3,
                  width + 1 + random() % (interpolated ? 3 * width - 3 : 8 * width)}) {
              std::uint8_t* table =
                  interpolated ? BuildStretchTable(width / 2 - 2, newWidth / 2) : nullptr;
              if (interpolated && table == nullptr) continue;
              const std::size_t inBytes = 2 * std::size_t{width},
                                outBytes = 2 * std::size_t{newWidth};
              PageEndBytes source(inBytes, random);
              ASSERT_TRUE(source.ok());
              const std::uint32_t seed = random();
              GuardedOutput expected(outBytes, seed), actual(outBytes, seed);
              const bool wholeC = reference(source.data(), expected.data(), width, newWidth, table);
              const bool wholeVector = form(source.data(), actual.data(), width, newWidth, table);
              std::string difference = FirstDifference(expected, actual);
              const std::string shape = "to " + std::to_string(newWidth) + ", ";
              EXPECT_EQ(wholeC, wholeVector) << Describe(kStretchWidthKernelNames[e], level,
                                                         "width", width, shape + "table end");
              ASSERT_TRUE(difference.empty()) << Describe(kStretchWidthKernelNames[e], level,
                                                          "width", width, shape + difference);
              GuardedOutput expectedInPlace(outBytes, seed), actualInPlace(outBytes, seed);
              std::memcpy(expectedInPlace.data(), source.data(), inBytes);
              std::memcpy(actualInPlace.data(), source.data(), inBytes);
              reference(expectedInPlace.data(), expectedInPlace.data(), width, newWidth, table);
              form(actualInPlace.data(), actualInPlace.data(), width, newWidth, table);
              difference = FirstDifference(expectedInPlace, actualInPlace);
              platform::FreeBlock(table);
              ASSERT_TRUE(difference.empty())
                  << Describe(kStretchWidthKernelNames[e], level, "width", width,
                              shape + "in place, " + difference);
            }
          }
        },
        &checked);
    if (HasFatalFailure()) break;
  }
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kSsse3);
}

}  // namespace
}  // namespace drk
