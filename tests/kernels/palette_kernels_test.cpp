// SPDX-License-Identifier: BSD-2-Clause
// The 8-bit converters' row kernels checked level by level against their C forms, on seeded random
// rows of every width from 1 to 2 x 32 + 3 units and of 1280 pixels, from sources ending on the
// last byte of a page into guarded outputs: the grey look-up with the pristine grey map and with
// random maps (a remapped working map can hold any bytes); the diffusion in both directions with
// the real dither table, comparing the indices, the error row left behind and the carry answered.
#include <gtest/gtest.h>

#include <memory>

#include "palette/palette.h"
#include "palette/palette_kernels.h"
#include "tests/kernels/kernel_check.h"

namespace drk {
namespace {

using kernel_check::Describe;
using kernel_check::FillRandom;
using kernel_check::FirstDifference;
using kernel_check::GuardedOutput;
using kernel_check::PageEndBytes;
using platform::CpuLevel;

TEST(PaletteKernels, GreyRowsMatchTheCForm) {
  std::mt19937 random(41);
  std::uint8_t pristine[kGreyMapBytes];
  BuildGreyMap(pristine);
  std::uint8_t shuffled[kGreyMapBytes];
  FillRandom(random, shuffled, sizeof shuffled);
  std::uint32_t checked = 0;
  kernel_check::CheckEntry(
      [](CpuLevel l) { return PaletteKernelsFor(l).grey; },
      [&](GreyRow reference, GreyRow grey, CpuLevel level) {
        for (const std::uint8_t* map : {pristine, shuffled}) {
          for (std::uint32_t pixels : kernel_check::RowCounts(1280)) {
            // Rows of an odd width end with the lone pixel's two bytes.
            PageEndBytes source(2 * pixels, random);
            ASSERT_TRUE(source.ok());
            const std::uint32_t seed = random();
            GuardedOutput expected(pixels, seed), actual(pixels, seed);
            reference(source.data(), expected.data(), pixels, map);
            grey(source.data(), actual.data(), pixels, map);
            const std::string difference = FirstDifference(expected, actual);
            ASSERT_TRUE(difference.empty())
                << Describe(kGreyRowName, level, "pixels", pixels,
                            (map == pristine ? "grey map, " : "random map, ") + difference);
          }
        }
      },
      &checked);
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kAvx2);
}

// Error rows as the diffusion leaves them (bytes up to 0x5F), and rows whose first error byte
// spills into the next byte when the carry is added, which the levels that split the channels must
// hand to the C form.
TEST(PaletteKernels, DiffusionMatchesTheCFormWithItsState) {
  auto table = std::make_unique<DitherTable>();
  BuildDitherTable(table.get());
  std::mt19937 random(42);
  std::uint32_t checked = 0;
  for (std::uint32_t d = 0; d < kDiffuseKernelCount; ++d) {
    kernel_check::CheckEntry(
        [d](CpuLevel l) { return PaletteKernelsFor(l).diffuse[d]; },
        [&](DiffuseRow reference, DiffuseRow form, CpuLevel level) {
          for (std::uint32_t pairs : kernel_check::RowCounts(640)) {
            for (bool highByte : {false, true}) {
              PageEndBytes source(4 * pairs, random);
              ASSERT_TRUE(source.ok());
              std::vector<std::uint32_t> errors(2 * pairs);
              for (std::uint32_t& e : errors) e = random() & 0x5F5F5F5F;
              const std::uint32_t carry = (random() & 0x3F3F3F) | 0x010101;
              if (highByte) {
                // At the first pixel diffused, a byte whose sum with the carry's spills into the
                // next byte up: the packed arithmetic of the C form then differs from split
                // channels.
                const std::uint32_t shift = 8 * (random() % 3);
                const std::uint32_t carried = carry >> shift & 0xFF;
                const std::uint32_t spilling = 0x100 - carried + random() % carried;
                std::uint32_t& first = errors[d == kDiffuseLeftToRight ? 0 : errors.size() - 1];
                first = (first & ~(0xFFu << shift)) | spilling << shift;
              }
              std::vector<std::uint32_t> expectedErrors = errors, actualErrors = errors;
              const std::uint32_t seed = random();
              GuardedOutput expected(2 * pairs, seed), actual(2 * pairs, seed);
              const std::uint32_t expectedCarry = reference(
                  table.get(), expectedErrors.data(), source.data(), expected.data(), pairs, carry);
              const std::uint32_t actualCarry = form(table.get(), actualErrors.data(),
                                                     source.data(), actual.data(), pairs, carry);
              const std::string difference = FirstDifference(expected, actual);
              ASSERT_TRUE(difference.empty())
                  << Describe(kDiffuseKernelNames[d], level, "pairs", pairs, difference);
              ASSERT_EQ(expectedErrors, actualErrors) << Describe(
                  kDiffuseKernelNames[d], level, "pairs", pairs, "the error row differs");
              ASSERT_EQ(expectedCarry, actualCarry)
                  << Describe(kDiffuseKernelNames[d], level, "pairs", pairs, "the carry differs");
            }
          }
        },
        &checked);
    if (HasFatalFailure()) return;
  }
  kernel_check::ExpectSomeChecked(checked);
}

}  // namespace
}  // namespace drk
