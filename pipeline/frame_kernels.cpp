// SPDX-License-Identifier: BSD-2-Clause
// The frame routine's row kernels: the C forms, the level-by-level filling and one table per
// level.
#include "pipeline/frame_kernels.h"

#include <cstddef>
#include <cstring>

#include "platform/level_tables.h"

namespace drk {

const char kMirrorRowName[] = "MirrorRow";
const char kExpand411RowName[] = "Expand411Row";
const char kShrinkMeanRowName[] = "ShrinkMeanRow";
const char kShrinkPixels8RowName[] = "ShrinkPixels8Row";
const char* const kBlendKernelNames[kBlendKernelCount] = {"BlendHalf", "BlendThirdA", "BlendThirdB",
                                                          "BlendQuarterA", "BlendQuarterB"};
const char* const kShrinkKernelNames[kShrinkKernelCount] = {"ShrinkRow16", "ShrinkRow24",
                                                            "ShrinkRow32"};
const char* const kStretchWidthKernelNames[kStretchWidthKernelCount] = {
    "StretchWidthInterpolatedRow", "StretchWidthReplicatedRow"};

void MirrorRow_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  if (pairs == 0) return;
  // Both ends are read before either is written, so the same buffer may be both; a middle pair
  // (i == n - 1 - i) only has its lumas swapped.
  for (std::uint32_t i = 0, k = pairs - 1; i < (pairs + 1) / 2; ++i, --k) {
    const std::uint8_t left[4] = {in[4 * i + 2], in[4 * i + 1], in[4 * i], in[4 * i + 3]};
    const std::uint8_t right[4] = {in[4 * k + 2], in[4 * k + 1], in[4 * k], in[4 * k + 3]};
    std::memcpy(out + 4 * i, right, 4);
    std::memcpy(out + 4 * k, left, 4);
  }
}

void Expand411Row_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
  for (std::uint32_t g = groups; g-- > 0;) {
    const std::uint8_t s0 = in[4 * g], s1 = in[4 * g + 1], s2 = in[4 * g + 2], s3 = in[4 * g + 3];
    // Luma is five bits: pixel 0 in s0's low bits, pixel 1 from s0's top three and s1's low two,
    // and the same for pixels 2 and 3 in s2 and s3; chroma is the top six bits of s3 (U), s1 (V).
    const auto y0 = static_cast<std::uint8_t>(s0 * 8);
    const auto y1 = static_cast<std::uint8_t>(((s0 >> 5) | ((s1 & 3) << 3)) * 8);
    const auto y2 = static_cast<std::uint8_t>(s2 * 8);
    const auto y3 = static_cast<std::uint8_t>(((s2 >> 5) | ((s3 & 3) << 3)) * 8);
    const auto u = static_cast<std::uint8_t>(s3 & 0xFC);
    const auto v = static_cast<std::uint8_t>(s1 & 0xFC);
    const std::uint8_t pairs[8] = {y0, u, y1, v, y2, u, y3, v};
    std::memcpy(out + 8 * g, pairs, 8);
  }
}

namespace {

// Each byte is read before it is written, so `out` may be row A or row B.
template <typename Blend>
inline void Blend_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::uint32_t pixels, Blend blend) {
  for (std::size_t x = 0; x < 2 * static_cast<std::size_t>(pixels); x += 2) {
    out[x] = static_cast<std::uint8_t>(blend(a[x], b[x]));
    out[x + 1] = a[x + 1];
  }
}

}  // namespace

void BlendHalf_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                 std::uint32_t pixels, const std::uint8_t*) {
  Blend_C(a, b, out, pixels, [](std::uint32_t ya, std::uint32_t yb) { return (ya + yb) >> 1; });
}
void BlendThirdA_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                   std::uint32_t pixels, const std::uint8_t* t) {
  Blend_C(a, b, out, pixels, [t](std::uint32_t ya, std::uint32_t yb) { return t[2 * ya + yb]; });
}
void BlendThirdB_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                   std::uint32_t pixels, const std::uint8_t* t) {
  Blend_C(a, b, out, pixels, [t](std::uint32_t ya, std::uint32_t yb) { return t[ya + 2 * yb]; });
}
void BlendQuarterA_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                     std::uint32_t pixels, const std::uint8_t*) {
  Blend_C(a, b, out, pixels, [](std::uint32_t ya, std::uint32_t yb) { return (3 * ya + yb) >> 2; });
}
void BlendQuarterB_C(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                     std::uint32_t pixels, const std::uint8_t*) {
  Blend_C(a, b, out, pixels, [](std::uint32_t ya, std::uint32_t yb) { return (ya + 3 * yb) >> 2; });
}

void InitFrameKernels(FrameKernels* kernels, platform::CpuLevel level) {
  *kernels = FrameKernels{
      MirrorRow_C,
      Expand411Row_C,
      {BlendHalf_C, BlendThirdA_C, BlendThirdB_C, BlendQuarterA_C, BlendQuarterB_C},
      {ShrinkRow16_C, ShrinkRow24_C, ShrinkRow32_C},
      ShrinkMeanRow_C,
      {StretchWidthInterpolatedRow_C, StretchWidthReplicatedRow_C},
      ShrinkPixels8Row_C,
  };
#if defined(__i386__) || defined(__x86_64__)
  using platform::CpuLevel;
  if (level < CpuLevel::kSse2) return;
  InitFrameKernelsSse2(kernels);
  InitShrink8KernelsSse2(kernels);
  if (level < CpuLevel::kSsse3) return;
  InitFrameKernelsSsse3(kernels);
  InitShrink8KernelsSsse3(kernels);
  InitStretchKernelsSsse3(kernels);
  if (level < CpuLevel::kAvx2) return;
  InitFrameKernelsAvx2(kernels);
  // The 8-bit shrinker keeps its SSSE3 form: gathering the picked bytes was measured at twice the
  // C form's time (1280 x 1024 into 256 x 204, step 5).
  if (level < CpuLevel::kAvx512) return;
  InitFrameKernelsAvx512(kernels);
#else
  (void)level;
#endif
}

const FrameKernels& FrameKernelsFor(platform::CpuLevel level) {
  return platform::LevelTable<FrameKernels, InitFrameKernels>(level);
}

const FrameKernels& ActiveFrameKernels() {
  return platform::ActiveLevelTable<FrameKernels, InitFrameKernels>();
}

}  // namespace drk
