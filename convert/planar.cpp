// SPDX-License-Identifier: BSD-2-Clause
// YUV to planar: the packed 4:2:2 picture split into a luma plane and two chroma planes, 4:2:0
// (YV12, I420, IYUV) or 4:1:0 (YVU9), in a plain, a word-parallel ("Mmx") and a grey form each.
//
// Layout of the destination block for a luma stride S and any width and height:
//   luma plane   height rows of S bytes; every luma byte of every row is written (width bytes);
//   4:2:0        two planes of height / 2 rows of S / 2 bytes, width / 2 samples per row;
//   YVU9         two planes of height / 4 rows of S / 4 bytes, width / 4 samples per row, V first.
// A chroma sample is produced only for a complete pixel pair (4:2:0) or pixel quadruple (YVU9), so
// nothing beyond 2 x width bytes of a source row is read and, with S >= width, nothing beyond the
// planes above is written. The rows are the planar kernels (convert/kernels.h): their word forms
// here are the C rows, and the frame converters run the rows of the active instruction-set level.
#include "convert/planar.h"

#include <bit>
#include <cstring>

#include "convert/kernels.h"

namespace drk {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the word forms take byte 0 of a word as its lowest");

constexpr std::uint8_t kNeutralChroma = 128;

struct Planes {
  std::uint8_t* luma;
  std::uint8_t* u;
  std::uint8_t* v;
};

Planes Planar420Planes(std::uint8_t* destination, std::uint32_t stride, std::uint32_t height,
                       bool vFirst) {
  const std::size_t lumaBytes = static_cast<std::size_t>(stride) * height;
  const std::size_t chromaBytes = static_cast<std::size_t>(stride / 2) * (height / 2);
  std::uint8_t* first = destination + lumaBytes;
  std::uint8_t* second = first + chromaBytes;
  return vFirst ? Planes{destination, second, first} : Planes{destination, first, second};
}

Planes Yvu9Planes(std::uint8_t* destination, std::uint32_t stride, std::uint32_t height) {
  const std::size_t lumaBytes = static_cast<std::size_t>(stride) * height;
  const std::size_t chromaBytes = static_cast<std::size_t>(stride / 4) * (height / 4);
  std::uint8_t* v = destination + lumaBytes;
  return {destination, v + chromaBytes, v};
}

const std::uint8_t* SourceRow(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                              std::uint32_t row) {
  return source + static_cast<std::ptrdiff_t>(row) * sourceStride;
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

void Store32(std::uint8_t* p, std::uint32_t w) {
  std::memcpy(p, &w, 4);
}

// Y0 U Y1 V Y2 U Y3 V -> Y0 Y1 Y2 Y3.
std::uint32_t PackLuma(std::uint64_t w) {
  w &= 0x00FF00FF00FF00FFull;
  w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<std::uint32_t>(w | w >> 16);
}

void FillChromaRows(std::uint8_t* plane, std::uint32_t rowStep, std::uint32_t rows,
                    std::uint32_t samples) {
  for (std::uint32_t k = 0; k < rows; ++k) {
    std::memset(plane + static_cast<std::size_t>(k) * rowStep, kNeutralChroma, samples);
  }
}

void CopyLuma(const PlanarRow luma, const std::uint8_t* in, std::uint8_t* out,
              std::uint32_t width) {
  luma(in, nullptr, out, nullptr, width);
}

}  // namespace

// Eight pixels (two words) per step, the rest byte by byte: Y is every even source byte.
void LumaRow_C(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first, std::uint8_t*,
               std::uint32_t count) {
  std::uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    Store32(first + x, PackLuma(Load64(top + 2 * x)));
    Store32(first + x + 4, PackLuma(Load64(top + 2 * x + 8)));
  }
  for (; x < count; ++x) first[x] = top[2 * x];
}

void Chroma420_C(const std::uint8_t*, const std::uint8_t* bottom, std::uint8_t* first,
                 std::uint8_t* second, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; ++j) {
    first[j] = bottom[4 * j + 1];
    second[j] = bottom[4 * j + 3];
  }
}

// Two pairs per word: the chroma bytes as four 16-bit lanes U V U V, averaged rounding up.
void Chroma420Mean_C(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                     std::uint8_t* second, std::uint32_t count) {
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
  constexpr std::uint64_t kOnes = 0x0001000100010001ull;
  std::uint32_t j = 0;
  for (; j + 2 <= count; j += 2) {
    const std::uint64_t a = Load64(top + 4 * j) >> 8 & kLanes;
    const std::uint64_t b = Load64(bottom + 4 * j) >> 8 & kLanes;
    const std::uint64_t mean = (a + b + kOnes) >> 1 & kLanes;
    first[j] = static_cast<std::uint8_t>(mean);
    second[j] = static_cast<std::uint8_t>(mean >> 16);
    first[j + 1] = static_cast<std::uint8_t>(mean >> 32);
    second[j + 1] = static_cast<std::uint8_t>(mean >> 48);
  }
  for (; j < count; ++j) {
    first[j] = static_cast<std::uint8_t>((top[4 * j + 1] + bottom[4 * j + 1] + 1) >> 1);
    second[j] = static_cast<std::uint8_t>((top[4 * j + 3] + bottom[4 * j + 3] + 1) >> 1);
  }
}

// Four quadruples (32 source bytes) per step: the U and V of the first pair of each 8-byte word.
void ChromaYvu9_C(const std::uint8_t* top, const std::uint8_t*, std::uint8_t* first,
                  std::uint8_t* second, std::uint32_t count) {
  std::uint32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    std::uint32_t us = 0;
    std::uint32_t vs = 0;
    for (std::uint32_t q = 0; q < 4; ++q) {
      const std::uint64_t w = Load64(top + 8 * (j + q));
      us |= static_cast<std::uint32_t>(w >> 8 & 0xFF) << (8 * q);
      vs |= static_cast<std::uint32_t>(w >> 24 & 0xFF) << (8 * q);
    }
    Store32(first + j, us);
    Store32(second + j, vs);
  }
  for (; j < count; ++j) {
    first[j] = top[8 * j + 1];
    second[j] = top[8 * j + 3];
  }
}

void ConvertPlanar420(const ConvertKernels& kernels, PlanarKernel chroma,
                      const std::uint8_t* source, std::ptrdiff_t sourceStride,
                      std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                      std::uint32_t height, bool vFirst) {
  const PlanarRow luma = kernels.planar[kLumaRow];
  const PlanarRow chromaRow = kernels.planar[chroma];
  const Planes planes = Planar420Planes(destination, stride, height, vFirst);
  const std::uint32_t chromaStep = stride / 2;
  // Each pair of rows gives one chroma row; an odd last row gives none.
  for (std::uint32_t k = 0; k < height / 2; ++k) {
    const std::uint8_t* top = SourceRow(source, sourceStride, 2 * k);
    const std::uint8_t* bottom = SourceRow(source, sourceStride, 2 * k + 1);
    CopyLuma(luma, top, planes.luma + static_cast<std::size_t>(2 * k) * stride, width);
    CopyLuma(luma, bottom, planes.luma + static_cast<std::size_t>(2 * k + 1) * stride, width);
    const std::size_t offset = static_cast<std::size_t>(k) * chromaStep;
    chromaRow(top, bottom, planes.u + offset, planes.v + offset, width / 2);
  }
  if (height % 2 != 0) {
    CopyLuma(luma, SourceRow(source, sourceStride, height - 1),
             planes.luma + static_cast<std::size_t>(height - 1) * stride, width);
  }
}

// The plain result takes the chroma of the second row of each pair, the Mmx result their mean.
void Yuy2ToPlanar420(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                     std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                     std::uint32_t height, bool vFirst) {
  ConvertPlanar420(ActiveConvertKernels(), kChroma420, source, sourceStride, destination, stride,
                   width, height, vFirst);
}

void Yuy2ToPlanar420Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                        std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                        std::uint32_t height, bool vFirst) {
  ConvertPlanar420(ActiveConvertKernels(), kChroma420Mean, source, sourceStride, destination,
                   stride, width, height, vFirst);
}

void Yuy2ToPlanar420Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                         std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                         std::uint32_t height, bool vFirst) {
  const PlanarRow luma = ActiveConvertKernels().planar[kLumaRow];
  const Planes planes = Planar420Planes(destination, stride, height, vFirst);
  for (std::uint32_t r = 0; r < height; ++r) {
    CopyLuma(luma, SourceRow(source, sourceStride, r),
             planes.luma + static_cast<std::size_t>(r) * stride, width);
  }
  FillChromaRows(planes.u, stride / 2, height / 2, width / 2);
  FillChromaRows(planes.v, stride / 2, height / 2, width / 2);
}

// The plain and the Mmx YVU9 results are the same bytes: both take the chroma of row 4k + 1.
void Yuy2ToYvu9(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                std::uint32_t stride, std::uint32_t width, std::uint32_t height) {
  const ConvertKernels& k = ActiveConvertKernels();
  const Planes planes = Yvu9Planes(destination, stride, height);
  const std::uint32_t chromaStep = stride / 4;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = SourceRow(source, sourceStride, r);
    CopyLuma(k.planar[kLumaRow], in, planes.luma + static_cast<std::size_t>(r) * stride, width);
    // Row 4k + 1 of each group of four gives the chroma of the group's first pair of each quad.
    if (r % 4 != 1 || r / 4 >= height / 4) continue;
    const std::size_t offset = static_cast<std::size_t>(r / 4) * chromaStep;
    k.planar[kChromaYvu9](in, nullptr, planes.u + offset, planes.v + offset, width / 4);
  }
}

void Yuy2ToYvu9Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                   std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                   std::uint32_t height) {
  Yuy2ToYvu9(source, sourceStride, destination, stride, width, height);
}

void Yuy2ToYvu9Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                    std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                    std::uint32_t height) {
  const PlanarRow luma = ActiveConvertKernels().planar[kLumaRow];
  const Planes planes = Yvu9Planes(destination, stride, height);
  for (std::uint32_t r = 0; r < height; ++r) {
    CopyLuma(luma, SourceRow(source, sourceStride, r),
             planes.luma + static_cast<std::size_t>(r) * stride, width);
  }
  FillChromaRows(planes.u, stride / 4, height / 4, width / 4);
  FillChromaRows(planes.v, stride / 4, height / 4, width / 4);
}

}  // namespace drk
