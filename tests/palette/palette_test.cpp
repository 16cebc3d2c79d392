// SPDX-License-Identifier: BSD-2-Clause
// The palette cell map (its cells, indices and margin search, also when first asked for from
// several threads at once) and the two proposed palettes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "palette/palette.h"

namespace drk {
namespace {

// The flat index of a cell in the 500-byte map, for a in 0..19 and u and v in 0..4. Nothing checks
// the ranges: v = 5 would land in the next u. Cell(0, 3, 2) is 17 and Cell(19, 2, 2) is 487.
int Cell(int a, int u, int v) {
  return 25 * a + 5 * u + v;
}

// The index of the neutral cell (u = v = 2) of each luma level, and the grey the colour palette
// gives it.
constexpr int kNeutralCells[20] = {245, 239, 230, 220, 210, 197, 183, 168, 152, 138,
                                   124, 112, 96,  81,  67,  56,  46,  36,  27,  21};
// Levels 18 and 19 are both 254, so two different indices, 27 and 21, show the same grey.
constexpr int kNeutralGreys[20] = {0,   3,   19,  32,  48,  63,  78,  93,  107, 122,
                                   137, 152, 166, 181, 196, 211, 226, 240, 254, 254};

// Run first in its file so that, run alone, the threads race for the first computation.
TEST(PaletteCellMapTest, SameBytesFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  // Sized before the first thread starts, since growing a vector would move elements that running
  // threads write to.
  std::vector<std::array<std::uint8_t, 500>> maps(kThreads);
  std::vector<std::uint32_t> counts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The slot number t is captured by value because the loop goes on changing its own; the rest
    // is shared by reference, and each thread writes only to its own slots.
    threads.emplace_back([&, t] {
      counts[t] = AssignPaletteCells();
      std::memcpy(maps[t].data(), PaletteCellMap(), 500);
    });
  }
  // Every thread has to be joined before its slots are read and before the vectors go out of
  // scope.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(counts[t], 225u);
    EXPECT_EQ(maps[t], maps[0]);
  }
  // Ties the copies, already equal to maps[0], to the map as it stands once all threads are done.
  EXPECT_EQ(std::memcmp(maps[0].data(), PaletteCellMap(), 500), 0);
}

// Walks the cells in flat order, a zero byte meaning a cell without an index. The filled ones
// count down without gap or repeat from 245 to 21, so next ends at 245 - 225 = 20.
TEST(PaletteCellMapTest, TwoHundredTwentyFiveCellsFrom245DownInCellOrder) {
  EXPECT_EQ(AssignPaletteCells(), 225u);
  const std::uint8_t* map = PaletteCellMap();
  int next = 245;
  for (int cell = 0; cell < 500; ++cell) {
    if (map[cell] == 0) continue;
    // Stops at the first mismatch, as every later cell would be compared with a shifted number.
    ASSERT_EQ(map[cell], next) << cell;
    --next;
  }
  EXPECT_EQ(next, 20);
}

TEST(PaletteCellMapTest, CellsPerLevelCoreAndNeutralCells) {
  // These add up to the 225 cells. Since indices fall in cell order, they also fix each level's
  // range: level 0 takes 245 and 244, and level 1 the nine from 243 to 235.
  const int perLevel[20] = {2,  9,  10, 10, 13, 13, 15, 16, 12, 15,
                            12, 12, 16, 15, 13, 11, 10, 10, 9,  2};
  const std::uint8_t* map = PaletteCellMap();
  for (int a = 0; a < 20; ++a) {
    int count = 0;
    for (int i = 0; i < 25; ++i) count += map[25 * a + i] != 0;
    EXPECT_EQ(count, perLevel[a]) << "level " << a;
    EXPECT_EQ(map[Cell(a, 2, 2)], kNeutralCells[a]) << "level " << a;
    for (int u = 1; u <= 3; ++u) {
      for (int v = 1; v <= 3; ++v) {
        // The end levels hold two cells each, so they cannot fill the nine cells around neutral.
        if (a >= 1 && a <= 18) {
          EXPECT_NE(map[Cell(a, u, v)], 0) << a << u << v;
        }
      }
    }
  }
  EXPECT_EQ(map[Cell(0, 2, 2)], 245);
  EXPECT_EQ(map[Cell(0, 3, 2)], 244);
  EXPECT_EQ(map[Cell(19, 1, 2)], 22);
  EXPECT_EQ(map[Cell(19, 2, 2)], 21);
}

// A wider margin admits more cells, up to all 225 at 31, where the map must match the shared one
// byte for byte.
TEST(PaletteCellMapTest, MarginSearchRounds) {
  const struct {
    std::int32_t margin;
    std::uint32_t cells;
  } rounds[] = {{16, 197}, {24, 210}, {28, 216}, {30, 222}, {31, 225}};
  for (const auto& round : rounds) {
    // A new zeroed map each round, so no index from a narrower margin can remain in it.
    std::uint8_t map[500] = {};
    const std::uint32_t cells = AssignCellsWithinMargin(round.margin, map);
    EXPECT_EQ(cells, round.cells) << "margin " << round.margin;
    if (round.margin == 31) {
      EXPECT_EQ(std::memcmp(map, PaletteCellMap(), 500), 0);
    }
  }
}

struct Rgb {
  int index, r, g, b;
};

void ExpectEntries(const drkabi::LOGPALETTE256& palette, const std::vector<Rgb>& entries) {
  for (const Rgb& e : entries) {
    const drkabi::PALETTEENTRY& p = palette.palPalEntry[e.index];
    // Widening the bytes to int makes a failure print numbers instead of characters. The flags
    // must be 0 as well.
    EXPECT_EQ((std::array<int, 4>{p.peRed, p.peGreen, p.peBlue, p.peFlags}),
              (std::array<int, 4>{e.r, e.g, e.b, 0}))
        << "entry " << e.index;
  }
}

void ExpectBlack(const drkabi::LOGPALETTE256& palette, int first, int last) {
  for (int i = first; i <= last; ++i) ExpectEntries(palette, {{i, 0, 0, 0}});
}

// Both palettes: the entries each writes, and the entries it leaves as they were (black here,
// the palette starting zeroed).
TEST(PaletteEntriesTest, ColourAndGreyPalettes) {
  struct Case {
    const char* name;
    std::uint32_t chromaMode;
    std::vector<Rgb> entries;
    std::vector<std::pair<int, int>> black;  // first and last entry of each run
  };
  std::vector<Rgb> colour = {{21, 254, 254, 254},  {22, 254, 254, 159}, {23, 254, 243, 254},
                             {138, 122, 122, 122}, {150, 254, 30, 107}, {200, 63, 78, 0},
                             {241, 17, 0, 0},      {244, 0, 0, 94},     {245, 0, 0, 0},
                             {255, 254, 254, 254}};
  // The neutral cells are greys.
  for (int a = 0; a < 20; ++a) {
    // Links the two tables: level 9, for example, expects entry 138 to be 122, 122, 122.
    colour.push_back({kNeutralCells[a], kNeutralGreys[a], kNeutralGreys[a], kNeutralGreys[a]});
  }
  // The black runs surround what is written: colour cells take 21 to 245, grey entries start at
  // 10, and 255 is set in both.
  const Case cases[] = {
      {"colour", 0, colour, {{0, 20}, {246, 254}}},
      {"grey",
       1,
       {{10, 254, 254, 254},
        {11, 254, 254, 254},
        {12, 253, 253, 253},
        {138, 117, 117, 117},
        {244, 2, 2, 2},
        {245, 0, 0, 0},
        {255, 254, 254, 254}},
       {{0, 9}, {246, 254}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zero fill is what makes untouched entries pass as black.
    drkabi::LOGPALETTE256 palette{};
    BuildPalette(c.chromaMode, &palette);
    EXPECT_EQ(palette.palVersion, 0x300);
    EXPECT_EQ(palette.palNumEntries, 256);
    ExpectEntries(palette, c.entries);
    for (const auto& [first, last] : c.black) ExpectBlack(palette, first, last);
  }
}

// Only the low two bits of the mode count: 5 & 3 is 1 and gives the grey palette, while 0, 2 and 3
// do not.
TEST(PaletteEntriesTest, ChromaModeSelectsThePalette) {
  drkabi::LOGPALETTE256 grey{};
  BuildPalette(1, &grey);
  for (std::uint32_t mode : {0u, 2u, 3u, 5u, 1u}) {
    drkabi::LOGPALETTE256 palette{};
    BuildPalette(mode, &palette);
    const bool isGrey = std::memcmp(&palette, &grey, sizeof palette) == 0;
    EXPECT_EQ(isGrey, (mode & 3) == 1) << "mode " << mode;
  }
  BuildPalette(0, nullptr);  // nothing happens
}

// Each builder over a palette filled with 0xAB: what it answers, entries it writes, and entries
// it leaves with the caller's bytes.
TEST(PaletteEntriesTest, EntriesNotWrittenKeepTheCallersBytes) {
  struct Case {
    const char* name;
    int (*build)(drkabi::LOGPALETTE256* palette);
    std::vector<Rgb> written;
    std::vector<int> kept;
  };
  // Entry 255 is written through BuildPalette but kept by both inner builders, so it is
  // BuildPalette that adds it.
  const Case cases[] = {
      {"BuildPalette",
       [](drkabi::LOGPALETTE256* palette) {
         // The 1 returned after this call is the wrapper's own, which lets the case share the
         // check on the answer.
         BuildPalette(0, palette);
         return 1;
       },
       {{138, 122, 122, 122}, {255, 254, 254, 254}},
       {5, 250}},
      {"BuildGreyPalette",
       [](drkabi::LOGPALETTE256* palette) { return BuildGreyPalette(palette->palPalEntry); },
       {{10, 254, 254, 254}, {245, 0, 0, 0}},
       {9, 255}},
      {"BuildColourPalette",
       [](drkabi::LOGPALETTE256* palette) { return BuildColourPalette(palette->palPalEntry); },
       {{138, 122, 122, 122}, {150, 254, 30, 107}},
       {5, 250, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drkabi::LOGPALETTE256 palette;
    // Unlike a zero fill, 0xAB tells an entry left alone from one written as black, and shows that
    // written entries had their flags cleared.
    std::memset(&palette, 0xAB, sizeof palette);
    EXPECT_EQ(c.build(&palette), 1);
    ExpectEntries(palette, c.written);
    for (int i : c.kept) {
      const drkabi::PALETTEENTRY& p = palette.palPalEntry[i];
      EXPECT_EQ((std::array<int, 4>{p.peRed, p.peGreen, p.peBlue, p.peFlags}),
                (std::array<int, 4>{0xAB, 0xAB, 0xAB, 0xAB}))
          << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace drk
