// The four packed YUV copies. Each pixel pair is one 32-bit word of the source (Y0, U, Y1, V from
// the lowest byte up) and one of the destination; the transform is a fixed reordering of its bytes,
// done on the word with masks and shifts, with the chroma bytes replaced by 128 in the grey forms.
// The plain forms are the reference; where the build has SSE2 (every x86-64 build) the same
// transforms run on 16-byte vectors in the _Sse2 forms, which the frame routine takes with the MMX
// flag (0 when DRKPLAY_DISABLE_SIMD turned the vector routines off).
#include "convert/packed.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace drk {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the pair transforms take byte 0 of a word as its lowest");

// Luma bytes (0 and 2) of a little-endian pair word.
constexpr std::uint32_t kLumaMask = 0x00FF00FF;

// Each transform has a word form and, with SSE2, the same operation on four pairs at once; the
// straight copy needs no vector form (its SSE2 rows are one memcpy each, below).
struct CopyPair {
  static std::uint32_t Apply(std::uint32_t w) { return w; }
};
struct GreyPair {
  static std::uint32_t Apply(std::uint32_t w) { return (w & kLumaMask) | 0x80008000u; }
#if defined(__SSE2__)
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(-0x8000));
  }
#endif
};
struct SwapPair {  // Y0 U Y1 V -> U Y0 V Y1
  static std::uint32_t Apply(std::uint32_t w) {
    return (w & kLumaMask) << 8 | (w >> 8 & kLumaMask);
  }
#if defined(__SSE2__)
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  }
#endif
};
struct SwapGreyPair {  // Y0 U Y1 V -> 128 Y0 128 Y1
  static std::uint32_t Apply(std::uint32_t w) { return (w & kLumaMask) << 8 | 0x00800080u; }
#if defined(__SSE2__)
  static __m128i Apply(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_set1_epi16(0x0080));
  }
#endif
};

template <typename Transform>
void ConvertRows(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                 std::uint32_t width, std::uint32_t height) {
  const std::uint32_t pairs = width / 2;
  // Source rows follow each other at exactly 2 x width bytes, odd widths included.
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + r * sourceRow;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t i = 0; i < pairs; ++i) {
      std::uint32_t w;
      std::memcpy(&w, in + 4 * i, 4);
      w = Transform::Apply(w);
      std::memcpy(out + 4 * i, &w, 4);
    }
  }
}

#if defined(__SSE2__)
// Four pairs per step, then the row's last pairs one by one with the word form.
template <typename Transform>
void ConvertRowsSse2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                     std::uint32_t width, std::uint32_t height) {
  const std::uint32_t pairs = width / 2;
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + r * sourceRow;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    std::uint32_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), Transform::Apply(v));
    }
    for (; i < pairs; ++i) {
      std::uint32_t w;
      std::memcpy(&w, in + 4 * i, 4);
      w = Transform::Apply(w);
      std::memcpy(out + 4 * i, &w, 4);
    }
  }
}

// A straight copy is one memcpy per row (the rows' pairs are contiguous on both sides).
template <>
void ConvertRowsSse2<CopyPair>(std::uint8_t* destination, std::ptrdiff_t stride,
                               const std::uint8_t* source, std::uint32_t width,
                               std::uint32_t height) {
  const std::size_t rowBytes = 4 * static_cast<std::size_t>(width / 2);
  const std::size_t sourceRow = 2 * static_cast<std::size_t>(width);
  for (std::uint32_t r = 0; r < height; ++r) {
    std::memcpy(destination + static_cast<std::ptrdiff_t>(r) * stride, source + r * sourceRow,
                rowBytes);
  }
}
#endif

}  // namespace

void Yuy2ToYuy2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height) {
  ConvertRows<CopyPair>(destination, stride, source, width, height);
}

void Yuy2ToYuy2Grey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height) {
  ConvertRows<GreyPair>(destination, stride, source, width, height);
}

void Yuy2ToUyvy(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height) {
  ConvertRows<SwapPair>(destination, stride, source, width, height);
}

void Yuy2ToUyvyGrey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height) {
  ConvertRows<SwapGreyPair>(destination, stride, source, width, height);
}

#if defined(__SSE2__)
void Yuy2ToYuy2_Sse2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                     std::uint32_t width, std::uint32_t height) {
  ConvertRowsSse2<CopyPair>(destination, stride, source, width, height);
}

void Yuy2ToYuy2Grey_Sse2(std::uint8_t* destination, std::ptrdiff_t stride,
                         const std::uint8_t* source, std::uint32_t width, std::uint32_t height) {
  ConvertRowsSse2<GreyPair>(destination, stride, source, width, height);
}

void Yuy2ToUyvy_Sse2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                     std::uint32_t width, std::uint32_t height) {
  ConvertRowsSse2<SwapPair>(destination, stride, source, width, height);
}

void Yuy2ToUyvyGrey_Sse2(std::uint8_t* destination, std::ptrdiff_t stride,
                         const std::uint8_t* source, std::uint32_t width, std::uint32_t height) {
  ConvertRowsSse2<SwapGreyPair>(destination, stride, source, width, height);
}
#endif

}  // namespace drk
