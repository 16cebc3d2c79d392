// SPDX-License-Identifier: BSD-2-Clause
// The palette cell map and the two proposed palettes. The map depends on nothing but constants, so
// it is computed once per process, on first use, under the language's guarantee for function-local
// statics: every thread that asks sees the same finished bytes and none rewrites them.
#include "palette/palette.h"

#include <algorithm>
#include <array>

#include "palette/lattice.h"

namespace drk {
namespace {

using namespace lattice;

// Cell colours before any clamping.
struct CellColours {
  std::int32_t r[kCells];
  std::int32_t g[kCells];
  std::int32_t b[kCells];
};

CellColours ComputeCellColours() {
  CellColours colours{};
  for (int a = 0; a < kLumaLevels; ++a) {
    const std::int32_t yr = LumaScale(LevelLuma(a));
    for (int u = 0; u < kChromaLevels; ++u) {
      const std::int32_t su = ChromaScale(LevelChroma(u));
      for (int v = 0; v < kChromaLevels; ++v) {
        const std::int32_t sv = ChromaScale(LevelChroma(v));
        const int cell = CellNumber(a, u, v);
        colours.r[cell] = yr + RedFromV(sv);
        colours.g[cell] = yr + GreenFromUV(su, sv);
        colours.b[cell] = yr + BlueFromU(su);
      }
    }
  }
  return colours;
}

bool IsCoreCell(int cell) {
  const int a = cell / 25;
  const int u = cell / 5 % 5;
  const int v = cell % 5;
  return a >= 1 && a <= 18 && u >= 1 && u <= 3 && v >= 1 && v <= 3;
}

bool Within(std::int32_t x, std::int32_t margin) {
  return x >= -margin && x <= 255 + margin;
}

std::uint32_t AssignWithin(const CellColours& colours, std::int32_t margin, std::uint8_t* map) {
  std::uint32_t n = 10;
  for (int cell = 0; cell < kCells; ++cell) {
    const bool kept =
        IsCoreCell(cell) || (Within(colours.r[cell], margin) && Within(colours.g[cell], margin) &&
                             Within(colours.b[cell], margin));
    // Indices would wrap after 245 cells; such a count is refused by every caller of the map.
    map[cell] = kept && n <= 255 ? static_cast<std::uint8_t>(255 - n) : 0;
    if (kept) ++n;
  }
  return n - 10;
}

struct CellAssignment {
  std::array<std::uint8_t, kCells> map;
  std::uint32_t count;
};

// Bisection on the margin until the count is the palette's room, or the margin cannot grow.
CellAssignment SearchMargin() {
  const CellColours colours = ComputeCellColours();
  CellAssignment result{};
  std::int32_t lo = 0;
  std::int32_t hi = 32;
  // The interval halves on every round, so six rounds reach its end.
  for (int round = 0; round < 8; ++round) {
    const std::int32_t m = (lo + hi) / 2;
    result.count = AssignWithin(colours, m, result.map.data());
    if (result.count == kMaxCells) break;
    if (result.count > kMaxCells) {
      hi = m;
    } else {
      lo = m;
      if (hi - m < 2) break;
    }
  }
  return result;
}

const CellAssignment& Assignment() {
  static const CellAssignment assignment = SearchMargin();
  return assignment;
}

drkabi::PALETTEENTRY Entry(std::int32_t r, std::int32_t g, std::int32_t b) {
  const auto channel = [](std::int32_t x) { return static_cast<std::uint8_t>(Clamp(x, 0, 254)); };
  return {channel(r), channel(g), channel(b), 0};
}

// The chroma offsets (u, v) of a cell pulled toward neutral, keeping their ratio, until neither
// blue nor red would leave the range [0, 255] at luma code yc.
void LimitChroma(std::int32_t yc, std::int32_t& u, std::int32_t& v) {
  const std::int32_t uMax = (255 - yc) * 4096 / 7258;
  const std::int32_t uMin = -4096 * yc / 7258;
  const std::int32_t vMax = (255 - yc) * 4096 / 5743;
  const std::int32_t vMin = -4096 * yc / 5743;
  if (u > uMax) {
    v = v * uMax / u;
    u = uMax;
  } else if (u < uMin) {
    v = v * uMin / u;
    u = uMin;
  }
  if (v > vMax) {
    u = u * vMax / v;
    v = vMax;
  } else if (v < vMin) {
    u = u * vMin / v;
    v = vMin;
  }
}

constexpr int kLastEntry = 255;

}  // namespace

const std::uint8_t* PaletteCellMap() {
  return Assignment().map.data();
}

std::uint32_t AssignPaletteCells() {
  return Assignment().count;
}

std::uint32_t AssignCellsWithinMargin(std::int32_t margin, std::uint8_t* map) {
  return AssignWithin(ComputeCellColours(), margin, map);
}

int BuildColourPalette(drkabi::PALETTEENTRY* entries) {
  if (AssignPaletteCells() > kMaxCells) return 0;
  const std::uint8_t* map = PaletteCellMap();
  for (int cell = 0; cell < kCells; ++cell) {
    if (map[cell] == 0) continue;
    const std::int32_t yc = LevelLuma(cell / 25);
    std::int32_t u = LevelChroma(cell / 5 % 5);
    std::int32_t v = LevelChroma(cell % 5);
    LimitChroma(yc, u, v);
    const std::int32_t yr = LumaScale(yc);
    const std::int32_t su = ChromaScale(u);
    const std::int32_t sv = ChromaScale(v);
    entries[map[cell]] = Entry(yr + RedFromV(sv), yr + GreenFromUV(su, sv), yr + BlueFromU(su));
  }
  return 1;
}

int BuildGreyPalette(drkabi::PALETTEENTRY* entries) {
  // Entry 10 is white, entry 245 black.
  for (std::int32_t i = 0; i <= 235; ++i) {
    const std::int32_t g = 255 - i * 255 / 235;
    entries[10 + i] = Entry(g, g, g);
  }
  return 1;
}

void BuildPalette(std::uint32_t chromaMode, drkabi::LOGPALETTE256* palette) {
  if (palette == nullptr) return;
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  if ((chromaMode & 3) == 1) {
    BuildGreyPalette(palette->palPalEntry);
  } else {
    BuildColourPalette(palette->palPalEntry);
  }
  palette->palPalEntry[kLastEntry] = Entry(254, 254, 254);
}

}  // namespace drk
