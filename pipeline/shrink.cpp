// SPDX-License-Identifier: BSD-2-Clause
// Shrinking the staging frame into a smaller BI_RGB output. Palette indices cannot be mixed, so
// 8-bit targets drop pixels; 16-, 24- and 32-bit targets average square blocks whose size comes
// from one ratio of the two pictures, computed in single precision. Channel sums are kept in 32
// bits: a block can hold hundreds of samples (1280 columns into 6), whose sum does not fit 16 bits.
// Each staging row's share of a target row, and each 8-bit target row, comes from the active
// level's row kernel.
#include "pipeline/shrink.h"

#include <cstddef>

#include "formats/pictures.h"
#include "pipeline/frame_kernels.h"

namespace drk {
namespace {

// Block step and block size: one ratio of staging to target serves both directions.
struct Blocks {
  std::uint32_t step;
  std::uint32_t size;
};

Blocks BlocksFor(std::uint32_t tw, std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  const std::uint32_t rx = tw / iw;
  const std::uint32_t ry = th / ih;
  const std::uint32_t num = rx < ry ? iw : ih;
  const std::uint32_t den = rx < ry ? tw : th;
  // Each operation rounded to single precision: the volatile stores keep x87 registers from
  // holding more (the division is exact enough that rounding twice through 64 bits changes
  // nothing).
  volatile float product = static_cast<float>(num) * 1.206f;
  volatile float quotient = product / static_cast<float>(den);
  return {num / den, static_cast<std::uint32_t>(quotient) + 1};
}

// A channel of a pixel format: where its bits sit and its largest value.
struct Channels16 {
  static constexpr std::uint32_t kBytes = 2;
  static constexpr std::uint32_t kCount = 3;
  static std::uint16_t Get(const std::uint8_t* p, std::uint32_t c) {
    const std::uint32_t pixel = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
    return static_cast<std::uint16_t>(pixel >> (5 * c) & 0x1F);
  }
  static void Put(std::uint8_t* p, const std::uint16_t* channels) {
    const std::uint32_t pixel =
        Limit(channels[2], 31) << 10 | Limit(channels[1], 31) << 5 | Limit(channels[0], 31);
    p[0] = static_cast<std::uint8_t>(pixel);
    p[1] = static_cast<std::uint8_t>(pixel >> 8);
  }
  static std::uint32_t Limit(std::uint16_t x, std::uint32_t max) { return x > max ? max : x; }
};

struct Channels24 {
  static constexpr std::uint32_t kBytes = 3;
  static constexpr std::uint32_t kCount = 3;
  static std::uint16_t Get(const std::uint8_t* p, std::uint32_t c) { return p[c]; }
  static void Put(std::uint8_t* p, const std::uint16_t* channels) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      p[c] = static_cast<std::uint8_t>(channels[c] > 255 ? 255 : channels[c]);
    }
  }
};

struct Channels32 {
  static constexpr std::uint32_t kBytes = 4;
  static constexpr std::uint32_t kCount = 3;
  static std::uint16_t Get(const std::uint8_t* p, std::uint32_t c) { return p[c]; }
  static void Put(std::uint8_t* p, const std::uint16_t* channels) {
    Channels24::Put(p, channels);
    p[3] = 0;
  }
};

template <typename Format>
void ShrinkRowOf(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0,
                 std::uint32_t count, std::uint32_t iw, std::uint32_t step, std::uint32_t n) {
  for (std::uint32_t x = x0; x < x0 + count; ++x) {
    const std::size_t firstColumn = static_cast<std::size_t>(x) * step;
    std::uint32_t sum[Format::kCount] = {};
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::size_t column = firstColumn + k < iw ? firstColumn + k : iw - 1;
      const std::uint8_t* p = in + column * Format::kBytes;
      for (std::uint32_t c = 0; c < Format::kCount; ++c) {
        sum[c] += Format::Get(p, c);
      }
    }
    for (std::uint32_t c = 0; c < Format::kCount; ++c) {
      totals[Format::kCount * (x - x0) + c] += sum[c] / n;
    }
  }
}

// The target row in runs of kRun pixels, each run's sums in a fixed block of its own.
template <typename Format>
void ShrinkBlocks(ShrinkKernel kernel, std::uint8_t* destination, const std::uint8_t* source,
                  std::uint32_t tw, std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  if (tw == 0 || th == 0 || iw == 0 || ih == 0) return;
  constexpr std::uint32_t kRun = 256;
  const FrameKernels& kernels = ActiveFrameKernels();
  const ShrinkRow row = kernels.shrink[kernel];
  const ShrinkMeanRow mean = kernels.shrinkMean;
  const Blocks blocks = BlocksFor(tw, th, iw, ih);
  const std::uint32_t n = blocks.size;
  const std::size_t sourcePitch = static_cast<std::size_t>(iw) * Format::kBytes;
  const std::size_t targetPitch = static_cast<std::size_t>(tw) * Format::kBytes;
  std::uint32_t totals[Format::kCount * kRun];
  for (std::uint32_t y = 0; y < th; ++y) {
    std::uint8_t* out = destination + y * targetPitch;
    const std::size_t firstRow = static_cast<std::size_t>(y) * blocks.step;
    for (std::uint32_t x0 = 0; x0 < tw; x0 += kRun) {
      const std::uint32_t count = tw - x0 < kRun ? tw - x0 : kRun;
      for (std::uint32_t i = 0; i < Format::kCount * count; ++i) totals[i] = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t r = firstRow + i < ih ? firstRow + i : ih - 1;
        row(source + r * sourcePitch, totals, x0, count, iw, blocks.step, n);
      }
      std::uint16_t means[Format::kCount * kRun];
      mean(totals, means, Format::kCount * count, n);
      for (std::uint32_t x = 0; x < count; ++x) {
        Format::Put(out + (x0 + x) * Format::kBytes, means + Format::kCount * x);
      }
    }
  }
}

}  // namespace

void ShrinkPixels8(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                   std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  if (tw == 0 || th == 0 || iw == 0 || ih == 0) return;
  const std::uint32_t sx = iw / tw;
  const std::uint32_t sy = ih / th;
  const ShrinkPixels8Row row = ActiveFrameKernels().shrinkPixels8;
  for (std::uint32_t y = 0; y < th; ++y) {
    const std::uint8_t* in = source + static_cast<std::size_t>(y) * sy * iw;
    row(in, destination + static_cast<std::size_t>(y) * tw, tw, sx);
  }
}

void ShrinkPixels8Row_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                        std::uint32_t step) {
  for (std::uint32_t x = 0; x < count; ++x) out[x] = in[static_cast<std::size_t>(x) * step];
}

void ShrinkRow16_C(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0,
                   std::uint32_t count, std::uint32_t iw, std::uint32_t step, std::uint32_t n) {
  ShrinkRowOf<Channels16>(in, totals, x0, count, iw, step, n);
}
void ShrinkRow24_C(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0,
                   std::uint32_t count, std::uint32_t iw, std::uint32_t step, std::uint32_t n) {
  ShrinkRowOf<Channels24>(in, totals, x0, count, iw, step, n);
}
void ShrinkRow32_C(const std::uint8_t* in, std::uint32_t* totals, std::uint32_t x0,
                   std::uint32_t count, std::uint32_t iw, std::uint32_t step, std::uint32_t n) {
  ShrinkRowOf<Channels32>(in, totals, x0, count, iw, step, n);
}

void ShrinkMeanRow_C(const std::uint32_t* totals, std::uint16_t* means, std::uint32_t count,
                     std::uint32_t n) {
  for (std::uint32_t i = 0; i < count; ++i) means[i] = static_cast<std::uint16_t>(totals[i] / n);
}

void ShrinkRgb16(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  ShrinkBlocks<Channels16>(kShrinkRgb16, destination, source, tw, th, iw, ih);
}

void ShrinkRgb24(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  ShrinkBlocks<Channels24>(kShrinkRgb24, destination, source, tw, th, iw, ih);
}

void ShrinkRgb32(std::uint8_t* destination, const std::uint8_t* source, std::uint32_t tw,
                 std::uint32_t th, std::uint32_t iw, std::uint32_t ih) {
  ShrinkBlocks<Channels32>(kShrinkRgb32, destination, source, tw, th, iw, ih);
}

LRESULT ResampleToTarget(const std::uint8_t* staging, const BITMAPINFOHEADER* stagingHeader,
                         std::uint8_t* destination, const BITMAPINFOHEADER* targetHeader) {
  if (stagingHeader == nullptr || targetHeader == nullptr) return msg::kIcErrBadFormat;
  if (targetHeader->biCompression != msg::kBiRgb) return msg::kIcErrBadFormat;
  // Negative widths describe no picture; the format check never lets one through.
  if (targetHeader->biWidth < 0 || stagingHeader->biWidth < 0) return msg::kIcErrBadFormat;
  using Shrinker = void (*)(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t);
  Shrinker shrink = nullptr;
  switch (targetHeader->biBitCount) {
    case 8:
      shrink = ShrinkPixels8;
      break;
    case 16:
      shrink = ShrinkRgb16;
      break;
    case 24:
      shrink = ShrinkRgb24;
      break;
    case 32:
      shrink = ShrinkRgb32;
      break;
    default:
      return msg::kIcErrBadFormat;
  }
  shrink(destination, staging, static_cast<std::uint32_t>(targetHeader->biWidth),
         static_cast<std::uint32_t>(Magnitude(targetHeader->biHeight)),
         static_cast<std::uint32_t>(stagingHeader->biWidth),
         static_cast<std::uint32_t>(Magnitude(stagingHeader->biHeight)));
  return msg::kIcErrOk;
}

}  // namespace drk
