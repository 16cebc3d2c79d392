// SPDX-License-Identifier: BSD-2-Clause
// The 8-bit converters' row kernels: the grey map look-up and the two directions of the error
// diffusion. One uniform signature per family and one table per instruction-set level, filled by
// InitPaletteKernels from the C forms (the reference) and upgraded with the vector forms of
// palette/x86/, compiled with their own flags. A level changes speed only: every form of an entry
// gives the C form's bytes.
//
// The diffusion is serial along a row (each pixel's error feeds the next): its look-ups sit on
// that chain, so no vector form takes them; its SSE2 level shortens the chain instead.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

namespace drk {

struct DitherTable;

// The lumas of `pixels` pixels of a YUY2 row (every second byte) through `map` (256 bytes).
using GreyRow = void (*)(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
                         const std::uint8_t* map);

// `pairs` pixel pairs of a YUY2 row diffused into palette indices, with the error row of the
// table and the error carried in from the pixel before; answers the error carried out.
using DiffuseRow = std::uint32_t (*)(const DitherTable* table, std::uint32_t* errorRow,
                                     const std::uint8_t* yuy2, std::uint8_t* out,
                                     std::uint32_t pairs, std::uint32_t carry);
enum DiffuseKernel : std::uint32_t {
  kDiffuseLeftToRight,
  kDiffuseRightToLeft,
  kDiffuseKernelCount
};

struct PaletteKernels {
  GreyRow grey;
  DiffuseRow diffuse[kDiffuseKernelCount];
};

// The entries' names, for the checker and the benchmarks.
extern const char kGreyRowName[];
extern const char* const kDiffuseKernelNames[kDiffuseKernelCount];

// The C forms, then the vector forms up to `level` (a level this processor runs: the holder,
// platform/level_tables.h, never asks for one above it).
void InitPaletteKernels(PaletteKernels* kernels, platform::CpuLevel level);
// One table per level, filled at the first call for it.
const PaletteKernels& PaletteKernelsFor(platform::CpuLevel level);
const PaletteKernels& ActivePaletteKernels();

// The C forms.
void GreyRow_C(const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pixels,
               const std::uint8_t* map);
std::uint32_t DiffuseLeftToRight_C(const DitherTable* table, std::uint32_t* errorRow,
                                   const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                                   std::uint32_t carry);
std::uint32_t DiffuseRightToLeft_C(const DitherTable* table, std::uint32_t* errorRow,
                                   const std::uint8_t* yuy2, std::uint8_t* out, std::uint32_t pairs,
                                   std::uint32_t carry);

// The vector levels' upgrades (palette/x86/).
void InitPaletteKernelsSse2(PaletteKernels* kernels);
void InitPaletteKernelsAvx2(PaletteKernels* kernels);
void InitPaletteKernelsAvx512(PaletteKernels* kernels);

}  // namespace drk
