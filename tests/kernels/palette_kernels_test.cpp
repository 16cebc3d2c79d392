// The 8-bit converters' row kernels checked level by level against their C forms: the grey
// look-up with the pristine grey map and with random maps (a remapped working map can hold any
// bytes), on seeded random rows of every width from 1 to 2 x 32 + 3 pixels and of 1280 pixels,
// from sources ending on the last byte of a page into guarded outputs.
#include <gtest/gtest.h>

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
  const GreyRow reference = PaletteKernelsFor(CpuLevel::kC).grey;
  std::uint32_t checked = 0;
  for (CpuLevel level : kernel_check::VectorLevels()) {
    const GreyRow grey = PaletteKernelsFor(level).grey;
    if (grey == reference) continue;
    for (const std::uint8_t* map : {pristine, shuffled}) {
      for (std::uint32_t pixels : kernel_check::RowCounts(1280)) {
        // Rows of an odd width end with the lone pixel's two bytes.
        PageEndBytes source(2 * pixels);
        ASSERT_TRUE(source.ok());
        FillRandom(random, source.data(), 2 * pixels);
        const std::uint32_t seed = random();
        GuardedOutput expected(pixels, seed), actual(pixels, seed);
        reference(source.data(), expected.data(), pixels, map);
        grey(source.data(), actual.data(), pixels, map);
        const std::string difference = FirstDifference(expected, actual);
        ASSERT_TRUE(difference.empty())
            << Describe("GreyRow", level, "pixels", pixels,
                        (map == pristine ? "grey map, " : "random map, ") + difference);
        ++checked;
      }
    }
  }
#if defined(__i386__) || defined(__x86_64__)
  if (platform::DetectedCpuLevel() >= CpuLevel::kAvx2) {
    EXPECT_GT(checked, 0u);
  }
#endif
}

}  // namespace
}  // namespace drk
