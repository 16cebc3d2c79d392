// SPDX-License-Identifier: BSD-2-Clause
// The converters' kernel tables: the shapes the checker and the benchmarks walk, the level-by-level
// filling, one table per level, and the whole-picture loops over a table's entries.
#include "convert/kernels.h"

#include "platform/level_tables.h"

namespace drk {

// Indexed by RgbKernel, so the order must follow the enum. A missing last entry would still
// compile, leaving a null name and zero sizes.
const KernelShape kRgbKernelShapes[kRgbKernelCount] = {
    {"Yuy2ToRgb16", 4, 4},     {"Yuy2ToRgb16Mmx", 4, 4},  {"Yuy2ToRgb24", 4, 6},
    {"Yuy2ToRgb24Mmx", 4, 6},  {"Yuy2ToRgb32", 4, 8},     {"Yuy2ToRgb32ZeroFourth", 4, 8},
    {"Yuy2ToRgb32Mmx", 4, 8},  {"Yuy2ToRgb16Grey", 4, 4}, {"Yuy2ToRgb24Grey", 4, 6},
    {"Yuy2ToRgb32Grey", 4, 8},
};
const KernelShape kPackedKernelShapes[kPackedKernelCount] = {
    {"Yuy2ToYuy2", 4, 4},
    {"Yuy2ToYuy2Grey", 4, 4},
    {"Yuy2ToUyvy", 4, 4},
    {"Yuy2ToUyvyGrey", 4, 4},
};
// Sizes are per unit and per output: a ChromaYvu9 unit reads four pixels, 8 bytes, and writes one
// byte to each of its two outputs.
const KernelShape kPlanarKernelShapes[kPlanarKernelCount] = {
    {"LumaRow", 2, 1},
    {"Chroma420", 4, 1},
    {"Chroma420Mean", 4, 1},
    {"ChromaYvu9", 8, 1},
};

// The C forms fill every entry first, in enum order, so an entry no level improves still has a
// valid row.
void InitConvertKernels(ConvertKernels* kernels, platform::CpuLevel level) {
  *kernels = ConvertKernels{
      {Yuy2ToRgb16_C, Yuy2ToRgb16Mmx_C, Yuy2ToRgb24_C, Yuy2ToRgb24Mmx_C, Yuy2ToRgb32_C,
       Yuy2ToRgb32ZeroFourth_C, Yuy2ToRgb32Mmx_C, Yuy2ToRgb16Grey_C, Yuy2ToRgb24Grey_C,
       Yuy2ToRgb32Grey_C},
      {Yuy2ToYuy2_C, Yuy2ToYuy2Grey_C, Yuy2ToUyvy_C, Yuy2ToUyvyGrey_C},
      {LumaRow_C, Chroma420_C, Chroma420Mean_C, ChromaYvu9_C},
  };
#if defined(__i386__) || defined(__x86_64__)
  using platform::CpuLevel;
  // Levels are applied in ascending order, later ones overwriting earlier ones: kSsse3 runs the
  // Sse2 and Ssse3 steps, then returns. This relies on CpuLevel's values being ordered.
  if (level < CpuLevel::kSse2) return;
  InitConvertKernelsSse2(kernels);
  if (level < CpuLevel::kSsse3) return;
  InitConvertKernelsSsse3(kernels);
  if (level < CpuLevel::kAvx2) return;
  InitConvertKernelsAvx2(kernels);
  if (level < CpuLevel::kAvx512) return;
  InitConvertKernelsAvx512(kernels);
#else
  (void)level;
#endif
}

const ConvertKernels& ConvertKernelsFor(platform::CpuLevel level) {
  return platform::LevelTable<ConvertKernels, InitConvertKernels>(level);
}

const ConvertKernels& ActiveConvertKernels() {
  return platform::ActiveLevelTable<ConvertKernels, InitConvertKernels>();
}

// A negative stride writes the picture bottom-up, with destination at the row written first.
void ConvertRgbRows(const ConvertKernels& kernels, RgbKernel kernel, const std::uint8_t* source,
                    std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                    std::ptrdiff_t stride, const ConversionTables* tables) {
  const RgbRow row = kernels.rgb[kernel];
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    // An odd width loses its last pixel while the source still advances by the full row: width 5
    // converts two pairs and steps 10 bytes. The signed cast keeps negative strides correct.
    row(source + r * sourceRow, destination + static_cast<std::ptrdiff_t>(r) * stride, width / 2,
        tables);
  }
}

// Steps through rows as ConvertRgbRows does, but takes the destination before the source.
void ConvertPackedRows(const ConvertKernels& kernels, PackedKernel kernel,
                       std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                       std::uint32_t width, std::uint32_t height) {
  const PackedRow row = kernels.packed[kernel];
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    row(source + r * sourceRow, destination + static_cast<std::ptrdiff_t>(r) * stride, width / 2);
  }
}

}  // namespace drk
