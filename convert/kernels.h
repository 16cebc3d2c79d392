// SPDX-License-Identifier: BSD-2-Clause
// The converters' row kernels: one uniform signature per family and one table of them per
// instruction-set level. A table is filled by InitConvertKernels, which starts from the plain C
// forms (the reference, always built) and upgrades level by level with the vector forms of
// convert/x86/, compiled with their own instruction-set flags so that every build carries every
// level. A level changes speed only: every form of an entry gives the C form's bytes.
//
// Vector forms handle whole steps of their own width; AnyRow (convert/x86/any_row.h) finishes a
// row's remainder with the entry's C form, so every width gives the reference's bytes.
//
// The frame converters (convert/rgb.h, packed.h, planar.h) run the table of ActiveCpuLevel();
// the *Rows helpers below run any table, for the checker and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"

namespace drk {

struct ConversionTables;

// `pairs` pixel pairs of a YUY2 row (4 bytes each) into 2 x pairs output pixels.
using RgbRow = void (*)(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                        const ConversionTables* tables);
enum RgbKernel : std::uint32_t {
  kRgb16,            // Yuy2ToRgb16
  kRgb16Mmx,         // Yuy2ToRgb16Mmx
  kRgb24,            // Yuy2ToRgb24
  kRgb24Mmx,         // Yuy2ToRgb24Mmx
  kRgb32,            // Yuy2ToRgb32: every fourth byte keeps what it held
  kRgb32ZeroFourth,  // the plain 32-bit result with every fourth byte 0 (DecodeToRgb32's)
  kRgb32Mmx,         // Yuy2ToRgb32Mmx: every fourth byte 0
  kRgb16Grey,        // Yuy2ToRgb16Grey
  kRgb24Grey,        // Yuy2ToRgb24Grey
  kRgb32Grey,        // Yuy2ToRgb32Grey
  kRgbKernelCount
};

// `pairs` pixel pairs of a YUY2 row into the same number of output pairs.
using PackedRow = void (*)(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs);
enum PackedKernel : std::uint32_t {
  kYuy2ToYuy2,
  kYuy2ToYuy2Grey,
  kYuy2ToUyvy,
  kYuy2ToUyvyGrey,
  kPackedKernelCount
};

// Planar rows. `count` is pixels for the luma row, pairs for the 4:2:0 chroma rows, quadruples
// for the YVU9 chroma row.
using PlanarRow = void (*)(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                           std::uint8_t* second, std::uint32_t count);
enum PlanarKernel : std::uint32_t {
  kLumaRow,        // every luma byte of `top` into `first`; `bottom` and `second` unused
  kChroma420,      // U and V of each pair of `bottom` into `first` and `second`
  kChroma420Mean,  // the rounded-up means of the U and V of `top` and `bottom` (the Mmx result)
  kChromaYvu9,     // U and V of the first pair of each quadruple of `top`
  kPlanarKernelCount
};

struct ConvertKernels {
  RgbRow rgb[kRgbKernelCount];
  PackedRow packed[kPackedKernelCount];
  PlanarRow planar[kPlanarKernelCount];
};

// What one unit of `count` reads and writes: a pair for the RGB and packed rows; for the planar
// rows a pixel (luma), a pair (4:2:0) or a quadruple (YVU9).
struct KernelShape {
  const char* name;
  std::uint32_t inBytes;   // source bytes per unit, per source row
  std::uint32_t outBytes;  // output bytes per unit, per output
};
extern const KernelShape kRgbKernelShapes[kRgbKernelCount];
extern const KernelShape kPackedKernelShapes[kPackedKernelCount];
extern const KernelShape kPlanarKernelShapes[kPlanarKernelCount];

// The C forms, then the vector forms of every level up to `level` this build has (a level this
// processor runs: the holder, platform/level_tables.h, never asks for one above it).
void InitConvertKernels(ConvertKernels* kernels, platform::CpuLevel level);
// One table per level, filled at the first call.
const ConvertKernels& ConvertKernelsFor(platform::CpuLevel level);
const ConvertKernels& ActiveConvertKernels();

// Whole pictures through one entry of a table: source rows of exactly 2 x width bytes one after
// another, output row r at destination + r * stride.
void ConvertRgbRows(const ConvertKernels& kernels, RgbKernel kernel, const std::uint8_t* source,
                    std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                    std::ptrdiff_t stride, const ConversionTables* tables);
void ConvertPackedRows(const ConvertKernels& kernels, PackedKernel kernel,
                       std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                       std::uint32_t width, std::uint32_t height);

// A picture into the 4:2:0 planes (convert/planar.h's layout) with the luma row and `chroma`
// (kChroma420 or kChroma420Mean) of a table.
void ConvertPlanar420(const ConvertKernels& kernels, PlanarKernel chroma,
                      const std::uint8_t* source, std::ptrdiff_t sourceStride,
                      std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                      std::uint32_t height, bool vFirst);

// The C forms, the reference of each entry.
void Yuy2ToRgb16_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb16Mmx_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb24_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb24Mmx_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb32_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb32ZeroFourth_C(const std::uint8_t*, std::uint8_t*, std::uint32_t,
                             const ConversionTables*);
void Yuy2ToRgb32Mmx_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb16Grey_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb24Grey_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);
void Yuy2ToRgb32Grey_C(const std::uint8_t*, std::uint8_t*, std::uint32_t, const ConversionTables*);

void Yuy2ToYuy2_C(const std::uint8_t*, std::uint8_t*, std::uint32_t);
void Yuy2ToYuy2Grey_C(const std::uint8_t*, std::uint8_t*, std::uint32_t);
void Yuy2ToUyvy_C(const std::uint8_t*, std::uint8_t*, std::uint32_t);
void Yuy2ToUyvyGrey_C(const std::uint8_t*, std::uint8_t*, std::uint32_t);

void LumaRow_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
               std::uint32_t);
void Chroma420_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                 std::uint32_t);
void Chroma420Mean_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                     std::uint32_t);
void ChromaYvu9_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                  std::uint32_t);

// The vector levels' upgrades (convert/x86/), each filling what its level improves.
void InitConvertKernelsSse2(ConvertKernels* kernels);
void InitConvertKernelsSsse3(ConvertKernels* kernels);
void InitConvertKernelsAvx2(ConvertKernels* kernels);
void InitPlanarKernelsSse2(ConvertKernels* kernels);
void InitRgbKernelsSse2(ConvertKernels* kernels);
void InitRgb16KernelsSse2(ConvertKernels* kernels);
void InitPlanarKernelsAvx2(ConvertKernels* kernels);
void InitRgbKernelsAvx2(ConvertKernels* kernels);
void InitRgb16KernelsAvx2(ConvertKernels* kernels);
void InitConvertKernelsAvx512(ConvertKernels* kernels);
void InitPlanarKernelsAvx512(ConvertKernels* kernels);
void InitRgbKernelsAvx512(ConvertKernels* kernels);
void InitRgb16KernelsAvx512(ConvertKernels* kernels);

}  // namespace drk
