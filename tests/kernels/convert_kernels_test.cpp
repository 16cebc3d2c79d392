// SPDX-License-Identifier: BSD-2-Clause
// The converters' kernel tables checked level by level against their C forms: every entry a level
// changed, on seeded random rows of every width from 1 to 2 x 32 + 3 units and of 1280 pixels,
// with the real conversion tables of both white limits, then whole pictures of several rows in
// both row directions.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/kernels.h"
#include "convert/rgb.h"
#include "tests/convert/rgb_test_support.h"
#include "tests/kernels/kernel_check.h"
#include "tests/support/scoped_setting.h"

namespace drk {
namespace {

using kernel_check::Describe;
using kernel_check::FirstDifference;
using kernel_check::GuardedOutput;
using kernel_check::PageEndBytes;
using platform::CpuLevel;

// Compares the row converters of each instruction-set level byte for byte with the plain C ones.
// The row tests go through a kernel table entry by entry and give CheckEntry a getter for the
// entry and a function that runs the reference and the tested form on the same source. Both forms
// write to outputs of equal size and seed, and the first difference is reported with the kernel
// name, level and row length. RGB entries are repeated for every conversion table that BlocksFor
// lists. The last test runs whole pictures through the row loops, where stride and row direction
// matter too.
const ConvertKernels& C() {
  return ConvertKernelsFor(CpuLevel::kC);
}

// The table sets of both ChromaAlwaysEnabled values.
const test::RgbTableSet& TablesFor(bool chromaAlwaysEnabled) {
  // One slot for each value of the setting, filled on first use. The sets are never deleted, so a
  // returned reference stays valid for the whole run.
  static const test::RgbTableSet* sets[2] = {};
  const test::RgbTableSet*& set = sets[chromaAlwaysEnabled ? 1 : 0];
  if (set == nullptr) {
    // The set must be constructed while the override is in force. The override ends with this
    // block, so the setting does not leak into other tests.
    test::ScopedSetting setting(Settings().chromaAlwaysEnabled, chromaAlwaysEnabled ? 1 : 0);
    set = new test::RgbTableSet();
  }
  return *set;
}

// The conversion tables each RGB entry reads (the block kinds of its output).
std::vector<const ConversionTables*> BlocksFor(RgbKernel kernel) {
  // The result holds the tables for chroma false first, then those for true. The two colour 16-bit
  // entries get four tables, 555 and 565 for each value; the other entries get two.
  std::vector<const ConversionTables*> blocks;
  for (bool chroma : {false, true}) {
    const test::RgbTableSet& t = TablesFor(chroma);
    switch (kernel) {
      case kRgb16:
      case kRgb16Mmx:
        blocks.push_back(t.Rgb555());
        blocks.push_back(t.Rgb565());
        break;
      case kRgb16Grey:
        // The grey 16-bit entry is run with the 555 grey block only.
        blocks.push_back(t.Grey555());
        break;
      case kRgb24Grey:
      case kRgb32Grey:
        blocks.push_back(t.PackedGrey());
        break;
      default:
        blocks.push_back(t.Packed());
        break;
    }
  }
  return blocks;
}

TEST(ConvertKernels, EveryRgbRowMatchesItsCForm) {
  // A fixed seed makes the engine give the same number sequence in each run, so a failure can be
  // repeated.
  std::mt19937 random(20261224);
  // Shared by all entries: CheckEntry gets its address, and the total is judged once after the
  // loop, so a run that compared nothing does not pass unnoticed.
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kRgbKernelCount; ++e) {
    const KernelShape& shape = kRgbKernelShapes[e];
    kernel_check::CheckEntry(
        [e](CpuLevel l) { return ConvertKernelsFor(l).rgb[e]; },
        [&](RgbRow reference, RgbRow form, CpuLevel level) {
          for (const ConversionTables* tables : BlocksFor(static_cast<RgbKernel>(e))) {
            // Lengths are in pixel pairs, so the 640 given here is the 1280-pixel row.
            for (std::uint32_t pairs : kernel_check::RowCounts(640)) {
              // A pair takes four source bytes, Y0 U Y1 V.
              PageEndBytes source(4 * pairs, random);
              ASSERT_TRUE(source.ok());
              // Drawn once and used for both outputs, so a difference cannot come from their
              // starting contents.
              const std::uint32_t seed = random();
              // For RGB kernels outBytes counts the bytes of one pair, not of one pixel.
              GuardedOutput expected(shape.outBytes * pairs, seed),
                  actual(shape.outBytes * pairs, seed);
              reference(source.data(), expected.data(), pairs, tables);
              form(source.data(), actual.data(), pairs, tables);
              const std::string difference = FirstDifference(expected, actual);
              ASSERT_TRUE(difference.empty())
                  << Describe(shape.name, level, "pairs", pairs, difference);
            }
          }
        },
        &checked);
    // A failed ASSERT inside the lambda only leaves the lambda. This check ends the test itself,
    // so that one broken kernel does not flood the log.
    if (HasFatalFailure()) return;
  }
  // Every x86 processor this runs on has SSE2, whose table upgrades the 24/32-bit rows from SSSE3.
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kSsse3);
}

// Every chroma pair (U, V) once in a row of 65536 pairs, with the luma bytes running through all
// values beside it, twice: (Y0, Y1) = (U, V), which also reaches the 16-bit table's last entry,
// and (255 - V, 255 - U). The random rows above meet most values; these meet every one, in
// particular the chroma bytes where the expansion's clamp begins.
TEST(ConvertKernels, EveryChromaPairMatchesTheCForm) {
  // 256 U values times 256 V values.
  constexpr std::uint32_t kPairs = 65536;
  PageEndBytes source(4 * kPairs);
  ASSERT_TRUE(source.ok());
  std::uint32_t checked = 0;
  // The source is refilled in place for the second pass; every byte of every pair is written
  // again.
  for (bool inverted : {false, true}) {
    for (std::uint32_t i = 0; i < kPairs; ++i) {
      // The low byte of i is U and the high byte is V. For i = 0x1234 that is U = 0x34 and V =
      // 0x12; the luma bytes are then 0x34 and 0x12 in the first pass, and 0xED and 0xCB in the
      // inverted one.
      const auto u = static_cast<std::uint8_t>(i), v = static_cast<std::uint8_t>(i >> 8);
      std::uint8_t* pair = source.data() + 4 * i;
      pair[0] = inverted ? static_cast<std::uint8_t>(255 - v) : u;
      pair[1] = u;
      pair[2] = inverted ? static_cast<std::uint8_t>(255 - u) : v;
      pair[3] = v;
    }
    for (std::uint32_t e = 0; e < kRgbKernelCount; ++e) {
      const KernelShape& shape = kRgbKernelShapes[e];
      kernel_check::CheckEntry(
          [e](CpuLevel l) { return ConvertKernelsFor(l).rgb[e]; },
          [&](RgbRow reference, RgbRow form, CpuLevel level) {
            for (const ConversionTables* tables : BlocksFor(static_cast<RgbKernel>(e))) {
              // The entry number is enough as a seed here: it only has to be the same for both
              // outputs.
              GuardedOutput expected(shape.outBytes * kPairs, e),
                  actual(shape.outBytes * kPairs, e);
              reference(source.data(), expected.data(), kPairs, tables);
              form(source.data(), actual.data(), kPairs, tables);
              const std::string difference = FirstDifference(expected, actual);
              ASSERT_TRUE(difference.empty())
                  << Describe(shape.name, level, "pairs", kPairs,
                              (inverted ? "luma 255 - V, 255 - U, " : "luma U, V, ") + difference);
            }
          },
          &checked);
      if (HasFatalFailure()) return;
    }
  }
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kSsse3);
}

TEST(ConvertKernels, EveryPackedRowMatchesItsCForm) {
  std::mt19937 random(1224);
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kPackedKernelCount; ++e) {
    const KernelShape& shape = kPackedKernelShapes[e];
    kernel_check::CheckEntry([e](CpuLevel l) { return ConvertKernelsFor(l).packed[e]; },
                             [&](PackedRow reference, PackedRow form, CpuLevel level) {
                               for (std::uint32_t pairs : kernel_check::RowCounts(640)) {
                                 PageEndBytes source(4 * pairs, random);
                                 ASSERT_TRUE(source.ok());
                                 const std::uint32_t seed = random();
                                 // Packed kernels reorder samples without changing their size, so
                                 // a pair takes four bytes on both sides and no conversion table
                                 // is needed.
                                 GuardedOutput expected(4 * pairs, seed), actual(4 * pairs, seed);
                                 reference(source.data(), expected.data(), pairs);
                                 form(source.data(), actual.data(), pairs);
                                 const std::string difference = FirstDifference(expected, actual);
                                 ASSERT_TRUE(difference.empty())
                                     << Describe(shape.name, level, "pairs", pairs, difference);
                               }
                             },
                             &checked);
    if (HasFatalFailure()) return;
  }
  kernel_check::ExpectSomeChecked(checked);
}

TEST(ConvertKernels, EveryPlanarRowMatchesItsCForm) {
  std::mt19937 random(2412);
  std::uint32_t checked = 0;
  for (std::uint32_t e = 0; e < kPlanarKernelCount; ++e) {
    const KernelShape& shape = kPlanarKernelShapes[e];
    // The luma row writes one output; the other planar entries write two.
    const bool twoOutputs = e != kLumaRow;
    kernel_check::CheckEntry(
        [e](CpuLevel l) { return ConvertKernelsFor(l).planar[e]; },
        [&](PlanarRow reference, PlanarRow form, CpuLevel level) {
          // Lengths are in units of inBytes source bytes. A 1280-pixel row has 2560 bytes, so
          // four-byte units give 640 and two-byte units 1280.
          for (std::uint32_t count : kernel_check::RowCounts(1280 * 2 / shape.inBytes)) {
            const std::size_t in = std::size_t{shape.inBytes} * count;
            // Planar kernels take two source rows, filled here with separate random data.
            PageEndBytes top(in, random), bottom(in, random);
            ASSERT_TRUE(top.ok() && bottom.ok());
            const std::uint32_t seed = random();
            // Each output gets one byte per unit.
            GuardedOutput expected1(count, seed), actual1(count, seed);
            GuardedOutput expected2(count, seed + 1), actual2(count, seed + 1);
            reference(top.data(), bottom.data(), expected1.data(),
                      twoOutputs ? expected2.data() : nullptr, count);
            form(top.data(), bottom.data(), actual1.data(), twoOutputs ? actual2.data() : nullptr,
                 count);
            std::string difference = FirstDifference(expected1, actual1);
            ASSERT_TRUE(difference.empty())
                << Describe(shape.name, level, "units", count, difference);
            // Also runs for the luma row: its second buffers were never passed to a kernel, so
            // they still hold equal contents.
            difference = FirstDifference(expected2, actual2);
            ASSERT_TRUE(difference.empty())
                << Describe(shape.name, level, "units", count, "second output, " + difference);
          }
        },
        &checked);
    if (HasFatalFailure()) return;
  }
  kernel_check::ExpectSomeChecked(checked);
}

// Whole pictures through the same loops the frame converters use: rows one after another in the
// source, written top down or bottom up, with padding between output rows that must stay as it
// was.
TEST(ConvertKernels, PicturesMatchTheCFormInBothRowDirections) {
  std::mt19937 random(7);
  for (CpuLevel level : kernel_check::VectorLevels()) {
    const ConvertKernels& k = ConvertKernelsFor(level);
    // Odd widths are included on purpose. Output rows are sized by width / 2, rounded down: 35
    // gives 17 pairs, and 1 gives none, leaving only padding.
    for (std::uint32_t width : {1u, 2u, 35u, 67u, 1280u}) {
      for (std::uint32_t height : {1u, 2u, 3u}) {
        for (bool bottomUp : {false, true}) {
          const std::size_t in = 2 * std::size_t{width} * height;
          PageEndBytes source(in, random);
          ASSERT_TRUE(source.ok());
          // RGB and packed entries share one index: numbers below kRgbKernelCount are RGB kernels,
          // and the rest are packed ones after subtracting that count.
          constexpr std::uint32_t kEntries = std::uint32_t{kRgbKernelCount} + kPackedKernelCount;
          for (std::uint32_t e = 0; e < kEntries; ++e) {
            const bool rgb = e < kRgbKernelCount;
            const KernelShape& shape =
                rgb ? kRgbKernelShapes[e] : kPackedKernelShapes[e - kRgbKernelCount];
            // Five extra bytes follow the pixels of each row. At width 35 and 8 bytes per pair a
            // row is 8 * 17 + 5 = 141 bytes, so later rows also start at odd offsets.
            const auto rowBytes = static_cast<std::ptrdiff_t>(shape.outBytes * (width / 2) + 5);
            const std::size_t size = static_cast<std::size_t>(rowBytes) * height;
            const std::uint32_t seed = random();
            GuardedOutput expected(size, seed), actual(size, seed);
            const std::ptrdiff_t stride = bottomUp ? -rowBytes : rowBytes;
            // Bottom up, writing starts at the last row and the negative stride walks back to the
            // start of the buffer. With three rows of 141 bytes the first one goes to offset 282,
            // the next to 141, then 0.
            const std::ptrdiff_t first = bottomUp ? rowBytes * (height - 1) : 0;
            if (rgb) {
              const auto kernel = static_cast<RgbKernel>(e);
              // One table is enough here, since the row tests above go through all of them.
              const ConversionTables* tables = BlocksFor(kernel).front();
              ConvertRgbRows(C(), kernel, source.data(), expected.data() + first, width, height,
                             stride, tables);
              ConvertRgbRows(k, kernel, source.data(), actual.data() + first, width, height, stride,
                             tables);
            } else {
              const auto kernel = static_cast<PackedKernel>(e - kRgbKernelCount);
              // The packed loop takes the destination and its stride before the source, the
              // reverse of ConvertRgbRows.
              ConvertPackedRows(C(), kernel, expected.data() + first, stride, source.data(), width,
                                height);
              ConvertPackedRows(k, kernel, actual.data() + first, stride, source.data(), width,
                                height);
            }
            // The comparison covers the whole buffer, so a write into the padding of any row
            // counts as a difference too.
            const std::string difference = FirstDifference(expected, actual);
            ASSERT_TRUE(difference.empty()) << Describe(
                shape.name, level, "width", width,
                std::to_string(height) + (bottomUp ? " rows bottom up, " : " rows, ") + difference);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace drk
