// SPDX-License-Identifier: BSD-2-Clause
// Remapping the extended sequence's 8-bit tables to a system palette, with the platform's palette
// services replaced by a recording stand-in: the mapping always starts from the pristine maps,
// only the working map changes, and nothing happens without entries, palette or tables.
#include "palette/realize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "palette/palette.h"

namespace drk {
namespace {

using drkabi::LOGPALETTE256;
using drkabi::PALETTEENTRY;

// The recording palette services: one system palette, palette objects that copy their entries,
// and the least-squares nearest colour (lowest index on a tie).
struct FakeGdi {
  LOGPALETTE256 system{};
  std::uint32_t entriesToRead = 256;
  bool failCreate = false;
  int contextsTaken = 0;
  int contextsReleased = 0;
  int live = 0;
  std::uint32_t lastCount = 0;  // entries of the last palette object made
};
FakeGdi* gdi = nullptr;
int contextToken = 0;

struct PaletteObject {
  LOGPALETTE256 palette;
};

const SystemPaletteServices kFakeServices = {
    []() -> void* {
      ++gdi->contextsTaken;
      return &contextToken;
    },
    [](void* dc) {
      EXPECT_EQ(dc, &contextToken);
      ++gdi->contextsReleased;
    },
    [](void* dc, std::uint32_t first, std::uint32_t count, PALETTEENTRY* entries) {
      EXPECT_EQ(dc, &contextToken);
      EXPECT_EQ(first, 0u);
      const std::uint32_t n = count < gdi->entriesToRead ? count : gdi->entriesToRead;
      std::memcpy(entries, gdi->system.palPalEntry, n * sizeof(PALETTEENTRY));
      return n;
    },
    [](const LOGPALETTE256* palette) -> void* {
      if (gdi->failCreate) return nullptr;
      ++gdi->live;
      gdi->lastCount = palette->palNumEntries;
      return new PaletteObject{*palette};
    },
    [](void* object, std::uint32_t colour) {
      const LOGPALETTE256& p = static_cast<PaletteObject*>(object)->palette;
      std::uint32_t best = 0;
      int bestDistance = 1 << 30;
      for (std::uint32_t i = 0; i < p.palNumEntries; ++i) {
        const int dr = p.palPalEntry[i].peRed - static_cast<int>(colour & 0xFF);
        const int dg = p.palPalEntry[i].peGreen - static_cast<int>(colour >> 8 & 0xFF);
        const int db = p.palPalEntry[i].peBlue - static_cast<int>(colour >> 16 & 0xFF);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) bestDistance = d, best = i;
      }
      return best;
    },
    [](void* object) {
      --gdi->live;
      delete static_cast<PaletteObject*>(object);
    },
};

LOGPALETTE256 RandomPalette(std::uint32_t seed) {
  LOGPALETTE256 p{};
  p.palVersion = 0x300;
  p.palNumEntries = 256;
  std::uint32_t s = seed;
  for (PALETTEENTRY& e : p.palPalEntry) {
    s = s * 1664525u + 1013904223u;
    e = {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
         static_cast<std::uint8_t>(s >> 24), 0};
  }
  return p;
}

// The mapping the remap must apply: codec entry i to its nearest entry of `system`.
std::vector<std::uint8_t> MappingTo(const LOGPALETTE256& codec, const LOGPALETTE256& system) {
  LOGPALETTE256 copy = system;
  std::vector<std::uint8_t> mapping(256);
  void* object = kFakeServices.createPalette(&copy);
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = codec.palPalEntry[i];
    mapping[i] = static_cast<std::uint8_t>(
        kFakeServices.nearestIndex(object, e.peRed | e.peGreen << 8 | e.peBlue << 16));
  }
  kFakeServices.deletePalette(object);
  return mapping;
}

class RealizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi = &fake_;
    BuildPalette(0, &colourPalette_);
    BuildPalette(1, &greyPalette_);
    BuildDitherTable(dither_.get());
    BuildGreyMap(greyMap_);
  }
  void TearDown() override {
    EXPECT_EQ(fake_.live, 0);
    EXPECT_EQ(fake_.contextsTaken, fake_.contextsReleased);
    gdi = nullptr;
  }
  ConversionTables* DitherTables() { return reinterpret_cast<ConversionTables*>(dither_.get()); }
  ConversionTables* GreyTables() { return reinterpret_cast<ConversionTables*>(greyMap_); }

  FakeGdi fake_;
  LOGPALETTE256 colourPalette_{};
  LOGPALETTE256 greyPalette_{};
  std::unique_ptr<DitherTable> dither_ = std::make_unique<DitherTable>();
  std::uint8_t greyMap_[kGreyMapBytes] = {};
};

// Realising against A, then B, then A leaves what one realisation against A leaves; twice against
// the same palette equals once. Only the working cell map changes.
TEST_F(RealizeTest, TheColourMapIsRemappedFromItsPristineCopy) {
  const DitherTable built = *dither_;
  const LOGPALETTE256 a = RandomPalette(1);
  const LOGPALETTE256 b = RandomPalette(2);
  const std::vector<std::uint8_t> mapping = MappingTo(colourPalette_, a);
  const RealizeTarget target{&colourPalette_, DitherTables(), 0};
  for (const LOGPALETTE256* system : {&a, &b, &a, &a}) {
    fake_.system = *system;
    RealizeSystemPalette(target, kFakeServices);
  }
  for (int c = 0; c < 500; ++c) {
    ASSERT_EQ(dither_->workingCellMap[c], mapping[built.pristineCellMap[c]]) << "cell " << c;
  }
  DitherTable expected = built;
  std::memcpy(expected.workingCellMap, dither_->workingCellMap, sizeof expected.workingCellMap);
  EXPECT_EQ(std::memcmp(&expected, dither_.get(), sizeof expected), 0);
  EXPECT_EQ(fake_.contextsTaken, 4);
}

// A chroma-disabled sequence remaps the 256 working bytes of its grey map and nothing else.
TEST_F(RealizeTest, TheGreyMapIsRemappedFromItsPristineHalf) {
  std::uint8_t built[kGreyMapBytes];
  std::memcpy(built, greyMap_, sizeof built);
  const LOGPALETTE256 a = RandomPalette(3);
  const std::vector<std::uint8_t> mapping = MappingTo(greyPalette_, a);
  fake_.system = RandomPalette(4);
  RealizeFromContext(&contextToken, {&greyPalette_, GreyTables(), 1}, kFakeServices);
  fake_.system = a;
  RealizeFromContext(&contextToken, {&greyPalette_, GreyTables(), 1}, kFakeServices);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(greyMap_[k], mapping[built[256 + k]]) << k;
  EXPECT_EQ(std::memcmp(greyMap_ + 256, built + 256, 256), 0);
}

// Against its own palette every index whose colour occurs once in the palette maps to itself.
TEST_F(RealizeTest, TheCodecsOwnPaletteMapsUniqueColoursToThemselves) {
  fake_.system = colourPalette_;
  const DitherTable built = *dither_;
  RealizeSystemPalette({&colourPalette_, DitherTables(), 0}, kFakeServices);
  for (int c = 0; c < 500; ++c) {
    const std::uint8_t index = built.pristineCellMap[c];
    const PALETTEENTRY& e = colourPalette_.palPalEntry[index];
    int occurrences = 0;
    for (const PALETTEENTRY& other : colourPalette_.palPalEntry) {
      occurrences +=
          other.peRed == e.peRed && other.peGreen == e.peGreen && other.peBlue == e.peBlue;
    }
    if (occurrences == 1) {
      EXPECT_EQ(dither_->workingCellMap[c], index) << "cell " << c;
    }
  }
}

// Nothing read, no palette object, no palette or no tables: the tables stay as built, and the
// desktop context is released in every case.
TEST_F(RealizeTest, NothingChangesWithoutEntriesPaletteOrTables) {
  const DitherTable built = *dither_;
  fake_.system = RandomPalette(5);
  fake_.entriesToRead = 0;
  RealizeSystemPalette({&colourPalette_, DitherTables(), 0}, kFakeServices);
  fake_.entriesToRead = 256;
  fake_.failCreate = true;
  RealizeSystemPalette({&colourPalette_, DitherTables(), 0}, kFakeServices);
  fake_.failCreate = false;
  RealizeSystemPalette({nullptr, DitherTables(), 0}, kFakeServices);
  RealizeSystemPalette({&colourPalette_, nullptr, 0}, kFakeServices);
  RemapToSystemPalette(&colourPalette_, DitherTables(), nullptr, 0, kFakeServices);
  EXPECT_EQ(std::memcmp(&built, dither_.get(), sizeof built), 0);
  EXPECT_EQ(fake_.contextsTaken, 4);
}

// A short read makes a palette of the entries read only, so no unread (black) entry is chosen.
TEST_F(RealizeTest, AShortReadUsesOnlyTheEntriesRead) {
  fake_.system = RandomPalette(6);
  for (PALETTEENTRY& e : fake_.system.palPalEntry) e.peRed = e.peGreen = e.peBlue = 255;
  fake_.system.palPalEntry[0] = {200, 200, 200, 0};
  fake_.entriesToRead = 20;
  RealizeSystemPalette({&colourPalette_, DitherTables(), 0}, kFakeServices);
  EXPECT_EQ(fake_.lastCount, 20u);
  for (int c = 0; c < 500; ++c) ASSERT_LT(dither_->workingCellMap[c], 20) << "cell " << c;
}

}  // namespace
}  // namespace drk
