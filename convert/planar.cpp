// YUV to planar: the packed 4:2:2 picture split into a luma plane and two chroma planes, 4:2:0
// (YV12, I420, IYUV) or 4:1:0 (YVU9), in a plain, a word-parallel ("Mmx") and a grey form each.
//
// Layout of the destination block for a luma stride S and any width and height:
//   luma plane   height rows of S bytes; every luma byte of every row is written (width bytes);
//   4:2:0        two planes of height / 2 rows of S / 2 bytes, width / 2 samples per row;
//   YVU9         two planes of height / 4 rows of S / 4 bytes, width / 4 samples per row, V first.
// A chroma sample is produced only for a complete pixel pair (4:2:0) or pixel quadruple (YVU9), so
// nothing beyond 2 x width bytes of a source row is read and, with S >= width, nothing beyond the
// planes above is written.
#include "convert/planar.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Luma of one row, byte by byte: Y is every even source byte.
void CopyLumaPlain(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) out[x] = in[2 * x];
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

#if defined(__SSE2__)
std::uint32_t CopyLumaSse2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width);
#endif

// The word forms' luma: sixteen pixels per step with SSE2, else eight (two words), the rest byte
// by byte.
void CopyLumaWords(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  x = CopyLumaSse2(in, out, width);
#endif
  for (; x + 8 <= width; x += 8) {
    Store32(out + x, PackLuma(Load64(in + 2 * x)));
    Store32(out + x + 4, PackLuma(Load64(in + 2 * x + 8)));
  }
  CopyLumaPlain(in + 2 * x, out + x, width - x);
}

void FillChromaRows(std::uint8_t* plane, std::uint32_t rowStep, std::uint32_t rows,
                    std::uint32_t samples) {
  for (std::uint32_t k = 0; k < rows; ++k) {
    std::memset(plane + static_cast<std::size_t>(k) * rowStep, kNeutralChroma, samples);
  }
}

#if defined(__SSE2__)
// The chroma of eight pairs per step from two rows, the same rounded-up mean on 16-bit lanes;
// answers the number of pairs done.
std::uint32_t Planar420MeanSse2(const std::uint8_t* top, const std::uint8_t* bottom,
                                std::uint8_t* u, std::uint8_t* v, std::uint32_t pairs) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  std::uint32_t j = 0;
  for (; j + 8 <= pairs; j += 8) {
    const auto* t = reinterpret_cast<const __m128i*>(top + 4 * j);
    const auto* b = reinterpret_cast<const __m128i*>(bottom + 4 * j);
    const __m128i mean0 =
        _mm_avg_epu16(_mm_srli_epi16(_mm_loadu_si128(t), 8), _mm_srli_epi16(_mm_loadu_si128(b), 8));
    const __m128i mean1 = _mm_avg_epu16(_mm_srli_epi16(_mm_loadu_si128(t + 1), 8),
                                        _mm_srli_epi16(_mm_loadu_si128(b + 1), 8));
    const __m128i uv = _mm_packus_epi16(mean0, mean1);  // U V U V ... of eight pairs
    const __m128i split =
        _mm_packus_epi16(_mm_and_si128(uv, low), _mm_srli_epi16(uv, 8));  // 8 x U, 8 x V
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + j), split);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + j), _mm_srli_si128(split, 8));
  }
  return j;
}

// Luma of sixteen pixels per step; answers the number of pixels done.
std::uint32_t CopyLumaSse2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(in + 2 * x);
    const __m128i luma = _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(p), low),
                                          _mm_and_si128(_mm_loadu_si128(p + 1), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), luma);
  }
  return x;
}
#endif

}  // namespace

void Yuy2ToPlanar420(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                     std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                     std::uint32_t height, bool vFirst) {
  const Planes planes = Planar420Planes(destination, stride, height, vFirst);
  const std::uint32_t chromaStep = stride / 2;
  const std::uint32_t pairs = width / 2;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = SourceRow(source, sourceStride, r);
    CopyLumaPlain(in, planes.luma + static_cast<std::size_t>(r) * stride, width);
    // The second row of each pair of rows gives the chroma; an odd last row gives none.
    if ((r & 1) == 0) continue;
    const std::size_t offset = static_cast<std::size_t>(r / 2) * chromaStep;
    std::uint8_t* u = planes.u + offset;
    std::uint8_t* v = planes.v + offset;
    for (std::uint32_t j = 0; j < pairs; ++j) {
      u[j] = in[4 * j + 1];
      v[j] = in[4 * j + 3];
    }
  }
}

void Yuy2ToPlanar420Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                        std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                        std::uint32_t height, bool vFirst) {
  const Planes planes = Planar420Planes(destination, stride, height, vFirst);
  const std::uint32_t chromaStep = stride / 2;
  const std::uint32_t pairs = width / 2;
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
  constexpr std::uint64_t kOnes = 0x0001000100010001ull;
  for (std::uint32_t k = 0; k < height / 2; ++k) {
    const std::uint8_t* top = SourceRow(source, sourceStride, 2 * k);
    const std::uint8_t* bottom = SourceRow(source, sourceStride, 2 * k + 1);
    CopyLumaWords(top, planes.luma + static_cast<std::size_t>(2 * k) * stride, width);
    CopyLumaWords(bottom, planes.luma + static_cast<std::size_t>(2 * k + 1) * stride, width);
    const std::size_t offset = static_cast<std::size_t>(k) * chromaStep;
    std::uint8_t* u = planes.u + offset;
    std::uint8_t* v = planes.v + offset;
    std::uint32_t j = 0;
#if defined(__SSE2__)
    j = Planar420MeanSse2(top, bottom, u, v, pairs);
#endif
    // Two pairs per word: the chroma bytes as four 16-bit lanes U V U V, averaged rounding up.
    for (; j + 2 <= pairs; j += 2) {
      const std::uint64_t a = Load64(top + 4 * j) >> 8 & kLanes;
      const std::uint64_t b = Load64(bottom + 4 * j) >> 8 & kLanes;
      const std::uint64_t mean = (a + b + kOnes) >> 1 & kLanes;
      u[j] = static_cast<std::uint8_t>(mean);
      v[j] = static_cast<std::uint8_t>(mean >> 16);
      u[j + 1] = static_cast<std::uint8_t>(mean >> 32);
      v[j + 1] = static_cast<std::uint8_t>(mean >> 48);
    }
    for (; j < pairs; ++j) {
      u[j] = static_cast<std::uint8_t>((top[4 * j + 1] + bottom[4 * j + 1] + 1) >> 1);
      v[j] = static_cast<std::uint8_t>((top[4 * j + 3] + bottom[4 * j + 3] + 1) >> 1);
    }
  }
  if (height % 2 != 0) {
    CopyLumaWords(SourceRow(source, sourceStride, height - 1),
                  planes.luma + static_cast<std::size_t>(height - 1) * stride, width);
  }
}

void Yuy2ToPlanar420Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                         std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                         std::uint32_t height, bool vFirst) {
  const Planes planes = Planar420Planes(destination, stride, height, vFirst);
  for (std::uint32_t r = 0; r < height; ++r) {
    CopyLumaPlain(SourceRow(source, sourceStride, r),
                  planes.luma + static_cast<std::size_t>(r) * stride, width);
  }
  FillChromaRows(planes.u, stride / 2, height / 2, width / 2);
  FillChromaRows(planes.v, stride / 2, height / 2, width / 2);
}

void Yuy2ToYvu9(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                std::uint32_t stride, std::uint32_t width, std::uint32_t height) {
  const Planes planes = Yvu9Planes(destination, stride, height);
  const std::uint32_t chromaStep = stride / 4;
  const std::uint32_t quads = width / 4;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = SourceRow(source, sourceStride, r);
    CopyLumaPlain(in, planes.luma + static_cast<std::size_t>(r) * stride, width);
    // Row 4k + 1 of each group of four gives the chroma of the group's first pair of each quad.
    if (r % 4 != 1 || r / 4 >= height / 4) continue;
    const std::size_t offset = static_cast<std::size_t>(r / 4) * chromaStep;
    std::uint8_t* u = planes.u + offset;
    std::uint8_t* v = planes.v + offset;
    for (std::uint32_t j = 0; j < quads; ++j) {
      u[j] = in[8 * j + 1];
      v[j] = in[8 * j + 3];
    }
  }
}

void Yuy2ToYvu9Mmx(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                   std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                   std::uint32_t height) {
  const Planes planes = Yvu9Planes(destination, stride, height);
  const std::uint32_t chromaStep = stride / 4;
  const std::uint32_t quads = width / 4;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = SourceRow(source, sourceStride, r);
    CopyLumaWords(in, planes.luma + static_cast<std::size_t>(r) * stride, width);
    if (r % 4 != 1 || r / 4 >= height / 4) continue;
    const std::size_t offset = static_cast<std::size_t>(r / 4) * chromaStep;
    std::uint8_t* u = planes.u + offset;
    std::uint8_t* v = planes.v + offset;
    std::uint32_t j = 0;
    // Four quads (32 source bytes) per step: the U and V of the first pair of each 8-byte word.
    for (; j + 4 <= quads; j += 4) {
      std::uint32_t us = 0;
      std::uint32_t vs = 0;
      for (std::uint32_t q = 0; q < 4; ++q) {
        const std::uint64_t w = Load64(in + 8 * (j + q));
        us |= static_cast<std::uint32_t>(w >> 8 & 0xFF) << (8 * q);
        vs |= static_cast<std::uint32_t>(w >> 24 & 0xFF) << (8 * q);
      }
      Store32(u + j, us);
      Store32(v + j, vs);
    }
    for (; j < quads; ++j) {
      u[j] = in[8 * j + 1];
      v[j] = in[8 * j + 3];
    }
  }
}

void Yuy2ToYvu9Grey(const std::uint8_t* source, std::ptrdiff_t sourceStride,
                    std::uint8_t* destination, std::uint32_t stride, std::uint32_t width,
                    std::uint32_t height) {
  const Planes planes = Yvu9Planes(destination, stride, height);
  for (std::uint32_t r = 0; r < height; ++r) {
    CopyLumaPlain(SourceRow(source, sourceStride, r),
                  planes.luma + static_cast<std::size_t>(r) * stride, width);
  }
  FillChromaRows(planes.u, stride / 4, height / 4, width / 4);
  FillChromaRows(planes.v, stride / 4, height / 4, width / 4);
}

}  // namespace drk
