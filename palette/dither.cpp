// SPDX-License-Identifier: BSD-2-Clause
// The 8-bit converters and their tables: the dither table (quantisation levels and errors of luma
// and chroma, the lattice cell map), the serpentine error-diffusion converter for colour frames,
// and the grey map with its direct converter for chroma-disabled frames; the rows run through the
// active level's palette kernels, whose table is filled here.
#include <cstdlib>
#include <cstring>

#include "palette/lattice.h"
#include "palette/palette.h"
#include "palette/palette_kernels.h"
#include "platform/level_tables.h"

namespace drk {
namespace {

using namespace lattice;

// Table entry j serves the input value j - 48; errors carry the same bias.
constexpr std::int32_t kBias = 48;
constexpr int kTableSize = 352;
constexpr std::uint32_t kNeutralError = 0x303030;
constexpr std::uint32_t kErrorRowPixels = 1280;

void BuildLumaTables(DitherTable* table) {
  for (std::int32_t j = 0; j < kTableSize; ++j) {
    const std::int32_t i = j - kBias;
    std::int32_t level = 0;
    std::int32_t error = kBias;
    if (i >= LumaScale(LevelLuma(kLumaLevels - 1))) {
      level = kLumaLevels - 1;
    } else if (i >= LumaScale(LevelLuma(0))) {
      // 3518 x j - 166816 is 3518 x i + 2048: the input back on the luma code scale.
      const std::int32_t yq = Clamp(((3518 * j - 166816) >> 12) + 16, 0, 255);
      level = (19 * yq + 8) / 243;
      error = i - LumaScale(LevelLuma(level)) + kBias;
    }
    table->lumaLevel[j] = static_cast<std::uint16_t>(25 * level);
    table->lumaError[j] = static_cast<std::uint8_t>(error);
  }
}

void BuildChromaTables(DitherTable* table) {
  const std::int32_t lowest = ChromaScale(LevelChroma(0)) + 128;                   // 19
  const std::int32_t highest = ChromaScale(LevelChroma(kChromaLevels - 1)) + 128;  // 236
  for (std::int32_t j = 0; j < kTableSize; ++j) {
    const std::int32_t i = j - kBias;
    std::int32_t level = 0;
    std::int32_t error = kBias;
    if (i > highest) {
      level = kChromaLevels - 1;
    } else if (i >= lowest) {
      // The expanded input taken back to a chroma offset.
      const std::int32_t o = Clamp((3612 * j - 633664) >> 12, -128, 127);
      level = (4 * o + 480) / 191;
      error = i - ChromaScale(LevelChroma(level)) - 128 + kBias;
    }
    table->uLevel[j] = static_cast<std::uint8_t>(5 * level);
    table->uError[j] = static_cast<std::uint8_t>(error);
    table->vLevel[j] = static_cast<std::uint8_t>(level);
    table->vError[j] = static_cast<std::uint8_t>(error);
  }
}

int StepToCentre(int d) {
  return d >= 0 ? d - 1 : d + 1;
}

// The palette index of the filled cell nearest to (a, u, v) on a walk toward the level's centre,
// taking the level below for the top level when that has the cell.
std::uint8_t NearestFilledCell(const std::uint8_t* map, int a, int u, int v) {
  int du = u - 2;
  int dv = v - 2;
  for (;;) {
    const std::uint8_t index = map[CellNumber(a, du + 2, dv + 2)];
    if (index != 0) return index;
    if (a == kLumaLevels - 1) {
      const std::uint8_t below = map[CellNumber(a - 1, du + 2, dv + 2)];
      if (below != 0) return below;
    }
    // The centre cell of every level is filled, so the walk ends there at the latest.
    if (du == 0 && dv == 0) return 0;
    if (std::abs(dv) < std::abs(du)) {
      du = StepToCentre(du);
    } else if (std::abs(dv) == std::abs(du)) {
      du = StepToCentre(du);
      dv = StepToCentre(dv);
    } else {
      dv = StepToCentre(dv);
    }
  }
}

const DitherTable* AsDitherTable(const ConversionTables* tables) {
  return reinterpret_cast<const DitherTable*>(tables);
}

// One pixel of the diffusion: quantise Y, U, V plus the mean of the error above and the error
// carried from the pixel before, write the cell's palette index, leave the new error in place.
struct Diffuser {
  const DitherTable* table;
  std::uint32_t* errorRow;
  std::uint32_t carry;

  std::uint8_t Pixel(std::uint32_t x, std::uint32_t y, std::uint32_t u, std::uint32_t v) {
    const std::uint32_t d = ((errorRow[x] + carry) >> 1) & 0x7F7F7F;
    const std::uint32_t yi = y + (d >> 16);
    const std::uint32_t ui = u + (d >> 8 & 0xFF);
    const std::uint32_t vi = v + (d & 0xFF);
    const std::uint32_t error = static_cast<std::uint32_t>(table->lumaError[yi]) << 16 |
                                static_cast<std::uint32_t>(table->uError[ui]) << 8 |
                                table->vError[vi];
    errorRow[x] = error;
    carry = error;
    return table->workingCellMap[table->lumaLevel[yi] + table->uLevel[ui] + table->vLevel[vi]];
  }
};

}  // namespace

void BuildDitherTable(DitherTable* table) {
  BuildLumaTables(table);
  BuildChromaTables(table);
  if (AssignPaletteCells() > kMaxCells) return;
  const std::uint8_t* map = PaletteCellMap();
  for (int a = 0; a < kLumaLevels; ++a) {
    for (int u = 0; u < kChromaLevels; ++u) {
      for (int v = 0; v < kChromaLevels; ++v) {
        table->pristineCellMap[CellNumber(a, u, v)] = NearestFilledCell(map, a, u, v);
      }
    }
  }
  std::memcpy(table->workingCellMap, table->pristineCellMap, sizeof table->workingCellMap);
}

void BuildGreyMap(std::uint8_t* table) {
  // Black luma gives 245, white 10.
  for (std::int32_t y = 0; y < 256; ++y) {
    table[y] = static_cast<std::uint8_t>(245 - (LumaScale(y) * 235 + 127) / 255);
  }
  std::memcpy(table + 256, table, 256);
}

std::uint32_t DiffuseLeftToRight_C(const DitherTable* table, std::uint32_t* errorRow,
                                   const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                                   std::uint32_t carry) {
  Diffuser diffuser{table, errorRow, carry};
  for (std::uint32_t p = 0; p < pairs; ++p) {
    const std::uint8_t* q = yuy2 + 4 * p;
    out[2 * p] = diffuser.Pixel(2 * p, q[0], q[1], q[3]);
    out[2 * p + 1] = diffuser.Pixel(2 * p + 1, q[2], q[1], q[3]);
  }
  return diffuser.carry;
}

std::uint32_t DiffuseRightToLeft_C(const DitherTable* table, std::uint32_t* errorRow,
                                   const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                                   std::uint32_t carry) {
  Diffuser diffuser{table, errorRow, carry};
  for (std::uint32_t p = pairs; p-- > 0;) {
    const std::uint8_t* q = yuy2 + 4 * p;
    out[2 * p + 1] = diffuser.Pixel(2 * p + 1, q[2], q[1], q[3]);
    out[2 * p] = diffuser.Pixel(2 * p, q[0], q[1], q[3]);
  }
  return diffuser.carry;
}

void GreyRow_C(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
               const std::uint8_t* map) {
  std::uint32_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    out[x] = map[yuy2[2 * x]];
    out[x + 1] = map[yuy2[2 * x + 2]];
    out[x + 2] = map[yuy2[2 * x + 4]];
    out[x + 3] = map[yuy2[2 * x + 6]];
  }
  for (; x < pixels; ++x) out[x] = map[yuy2[2 * x]];
}

// Rows alternate direction, even rows left to right. An odd width ends each row with a lone pixel
// whose source holds its Y and U only: it takes the V of the pair before it (128 at width 1) and is
// diffused like any other pixel, last on a left-to-right row and first on a right-to-left row.
// Columns past the error row's 1280 pixels are not converted (the pipeline never passes them).
void Yuy2ToRgb8(const ConversionTables* tables, const std::uint8_t* source,
                std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                std::ptrdiff_t stride) {
  const DitherTable* table = AsDitherTable(tables);
  const PaletteKernels& kernels = ActivePaletteKernels();
  const std::uint32_t columns = width < kErrorRowPixels ? width : kErrorRowPixels;
  const std::uint32_t pairs = columns / 2;
  const bool lone = columns % 2 != 0;
  // The error row is the only part of the table the converter writes; the block is the caller's
  // own writable allocation.
  Diffuser diffuser{table, const_cast<DitherTable*>(table)->errorRow, kNeutralError};
  for (std::uint32_t x = 0; x < columns; ++x) diffuser.errorRow[x] = kNeutralError;

  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + r * sourceRow;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    const std::uint32_t loneV = pairs > 0 ? in[4 * pairs - 1] : 128;
    if (r % 2 == 0) {
      diffuser.carry = kernels.diffuse[kDiffuseLeftToRight](table, diffuser.errorRow, in, out,
                                                            pairs, diffuser.carry);
      if (lone) out[2 * pairs] = diffuser.Pixel(2 * pairs, in[4 * pairs], in[4 * pairs + 1], loneV);
    } else {
      diffuser.carry = kNeutralError;
      if (lone) out[2 * pairs] = diffuser.Pixel(2 * pairs, in[4 * pairs], in[4 * pairs + 1], loneV);
      diffuser.carry = kernels.diffuse[kDiffuseRightToLeft](table, diffuser.errorRow, in, out,
                                                            pairs, diffuser.carry);
    }
  }
}

// Every pixel of the row, the lone last pixel of an odd width included.
void Yuy2ToRgb8Grey(const ConversionTables* tables, const std::uint8_t* source,
                    std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                    std::ptrdiff_t stride) {
  const auto* map = reinterpret_cast<const std::uint8_t*>(tables);
  const GreyRow grey = ActivePaletteKernels().grey;
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    grey(source + r * sourceRow, destination + static_cast<std::ptrdiff_t>(r) * stride, width, map);
  }
}

const char kGreyRowName[] = "GreyRow";
const char* const kDiffuseKernelNames[kDiffuseKernelCount] = {"DiffuseLeftToRight",
                                                              "DiffuseRightToLeft"};

void InitPaletteKernels(PaletteKernels* kernels, platform::CpuLevel level) {
  *kernels = PaletteKernels{GreyRow_C, {DiffuseLeftToRight_C, DiffuseRightToLeft_C}};
#if defined(__i386__) || defined(__x86_64__)
  if (level < platform::CpuLevel::kSse2) return;
  InitPaletteKernelsSse2(kernels);
  if (level < platform::CpuLevel::kAvx2) return;
  InitPaletteKernelsAvx2(kernels);
  if (level < platform::CpuLevel::kAvx512) return;
  InitPaletteKernelsAvx512(kernels);
#else
  (void)level;
#endif
}

const PaletteKernels& PaletteKernelsFor(platform::CpuLevel level) {
  return platform::LevelTable<PaletteKernels, InitPaletteKernels>(level);
}

const PaletteKernels& ActivePaletteKernels() {
  return platform::ActiveLevelTable<PaletteKernels, InitPaletteKernels>();
}

}  // namespace drk
