// SPDX-License-Identifier: BSD-2-Clause
// The frame routine's row kernels: on packed YUY2 rows the mirror, the 4:1:1 expansion, the
// horizontal stretchers' rows and the rows the vertical stretcher blends between two source rows;
// on BI_RGB rows the shrinkers' block sums and means and the 8-bit shrinker's picked pixels. One
// uniform signature per family and one table per instruction-set level, filled by InitFrameKernels
// from the C forms (the reference) and upgraded level by level with the vector forms of
// pipeline/x86/, compiled with their own flags. A level changes speed only: every form of an entry
// gives the C form's bytes. Vector forms handle whole steps and pipeline/x86/frame_any_row.h
// finishes a row with the C form; the shrink forms hand the C form the pixels whose samples reach
// the row's end, the stretch form the runs it does not take whole.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

namespace drk {

// `pairs` pairs of a row reversed left to right, each pair with its lumas swapped: pair i of
// `out` is pair pairs - 1 - i of `in`. `out` may be `in`.
using MirrorRow = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs);

// `groups` packed 4:1:1 groups (4 bytes) into two YUY2 pairs each (8 bytes). Groups are written
// from the last to the first, so `out` may start at `in` (the expansion in place).
using Expand411Row = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups);

// `pixels` pixels (2 bytes each) between rows `a` and `b`: lumas (even bytes) blended, chroma (odd
// bytes) from `a`. `thirds` is the thirds part of a stretch table (byte x holds x / 3). `out` may
// be `a` or `b`.
using BlendRow = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                          std::uint32_t pixels, const std::uint8_t* thirds);
enum BlendKernel : std::uint32_t {
  kBlendHalf,      // (a + b) >> 1
  kBlendThirdA,    // (2a + b) / 3
  kBlendThirdB,    // (a + 2b) / 3
  kBlendQuarterA,  // (3a + b) >> 2
  kBlendQuarterB,  // (a + 3b) >> 2
  kBlendKernelCount
};

// One staging row's share of the block averages of the shrinkers: for each of `count` target
// pixels from x0 on, the truncated mean of each channel over the `n` pixels of `in` from column
// x0 x step on (columns past iw - 1 read as the last), added to totals[3 x (x - x0) + channel].
using ShrinkRow = void (*)(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0,
                           std::uint32_t count, std::uint32_t iw, std::uint32_t step,
                           std::uint32_t n);
enum ShrinkKernel : std::uint32_t {
  kShrinkRgb16,  // 16-bit pixels, 5 bits per channel
  kShrinkRgb24,
  kShrinkRgb32,  // the fourth byte unread
  kShrinkKernelCount
};

// The shrinkers' last step: means[i] = totals[i] / n, kept to 16 bits, for the `count` sums of a
// run of target pixels (three a pixel), each below 2^24 (a block's sum of means, n x 255 at most).
using ShrinkMeanRow = void (*)(const std::uint32_t* totals, std::uint16_t* means,
                               std::uint32_t count, std::uint32_t n);

// One row of the horizontal stretchers, written from its end towards its start: `width` source
// pixels of `in` (2 x width bytes) into `newWidth` pixels of `out` (2 x newWidth bytes), `table`
// the stretch table (unread by the replicated form). `out` may start at `in` or after it (in
// place). False when the table ends early (a zero run): the row is then written only from the
// run before it, and the frame routine stops there. The interpolated form wants width / 2 >= 3
// and a table; the replicated one width >= 2 and newWidth >= 2.
using StretchWidthRow = bool (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width,
                                 std::uint32_t newWidth, const std::uint8_t* table);
enum StretchWidthKernel : std::uint32_t {
  kStretchWidthInterpolated,
  kStretchWidthReplicated,
  kStretchWidthKernelCount
};

// The 8-bit shrinker's row: out[x] = in[x x step] for the `count` pixels of a target row.
using ShrinkPixels8Row = void (*)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                                  std::uint32_t step);

struct FrameKernels {
  MirrorRow mirror;
  Expand411Row expand411;
  BlendRow blend[kBlendKernelCount];
  ShrinkRow shrink[kShrinkKernelCount];
  ShrinkMeanRow shrinkMean;
  StretchWidthRow stretchWidth[kStretchWidthKernelCount];
  ShrinkPixels8Row shrinkPixels8;
};

// The entries' names, for the checker and the benchmarks.
extern const char kMirrorRowName[];
extern const char kExpand411RowName[];
extern const char kShrinkMeanRowName[];
extern const char kShrinkPixels8RowName[];
extern const char* const kBlendKernelNames[kBlendKernelCount];
extern const char* const kShrinkKernelNames[kShrinkKernelCount];
extern const char* const kStretchWidthKernelNames[kStretchWidthKernelCount];

// The C forms, then the vector forms up to `level` (a level this processor runs: the holder,
// platform/level_tables.h, never asks for one above it).
void InitFrameKernels(FrameKernels* kernels, platform::CpuLevel level);
// One table per level, filled at the first call for it.
const FrameKernels& FrameKernelsFor(platform::CpuLevel level);
const FrameKernels& ActiveFrameKernels();

// The C forms.
void MirrorRow_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs);
void Expand411Row_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups);
void BlendHalf_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                 const std::uint8_t*);
void BlendThirdA_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                   const std::uint8_t*);
void BlendThirdB_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                   const std::uint8_t*);
void BlendQuarterA_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                     const std::uint8_t*);
void BlendQuarterB_C(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                     const std::uint8_t*);

// (pipeline/shrink.cpp)
void ShrinkRow16_C(const std::uint8_t*, std::uint32_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t);
void ShrinkRow24_C(const std::uint8_t*, std::uint32_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t);
void ShrinkRow32_C(const std::uint8_t*, std::uint32_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t);
void ShrinkMeanRow_C(const std::uint32_t* totals, std::uint16_t* means, std::uint32_t count,
                     std::uint32_t n);
void ShrinkPixels8Row_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                        std::uint32_t step);

// (pipeline/stretch.cpp)
bool StretchWidthInterpolatedRow_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width,
                                   std::uint32_t newWidth, const std::uint8_t* table);
bool StretchWidthReplicatedRow_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width,
                                 std::uint32_t newWidth, const std::uint8_t* table);

// The vector levels' upgrades (pipeline/x86/).
void InitFrameKernelsSse2(FrameKernels* kernels);
void InitShrinkKernelsSse2(FrameKernels* kernels);
void InitFrameKernelsSsse3(FrameKernels* kernels);
void InitFrameKernelsAvx2(FrameKernels* kernels);
void InitFrameKernelsAvx512(FrameKernels* kernels);
void InitShrink8KernelsSse2(FrameKernels* kernels);
void InitShrink8KernelsSsse3(FrameKernels* kernels);
void InitStretchKernelsSsse3(FrameKernels* kernels);
// The 8-bit shrinker's SSE2 form, to which the SSSE3 one hands the steps it does not take, and
// the pixels of a row both take in their steps of sixteen.
void ShrinkPixels8Row_Sse2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                           std::uint32_t step);
std::uint32_t ShrinkPixels8Steps(std::uint32_t count, std::uint32_t step);

}  // namespace drk
