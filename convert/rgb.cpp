// SPDX-License-Identifier: BSD-2-Clause
// The YUY2 to RGB 16, 24 and 32 converters: plain, Mmx-result and grey forms. Every form
// converts all width / 2 pairs of each row, so that converting a decoded picture gives what the
// fused decoders write; the last pixel of an odd width is never written. The pair-by-pair forms
// here are the C rows of the kernel tables (convert/kernels.h); the frame converters run the rows
// of the active instruction-set level.
#include "convert/rgb.h"

#include <cstring>

#include "convert/kernels.h"
#include "convert/rgb_pixel.h"

namespace drk {
namespace {

using rgb::PackedWriter;
using rgb::Rgb16Writer;
using rgb::WordLanesPortable;
using rgb::WordWriter;

std::uint32_t LoadPair(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Pair by pair: one chroma term per pair, two pixels from it, one store. `Store` takes the
// destination and the two pixels.
template <typename Writer, auto Store, std::size_t kPairBytes>
void ConvertPairs(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                  const ConversionTables* tables) {
  const Writer writer(tables);
  for (std::uint32_t i = 0; i < pairs; ++i, in += 4, out += kPairBytes) {
    const auto chroma = writer.ChromaOf(in[1], in[3]);
    typename Writer::Colour left, right;
    writer.Pair(chroma, in[0], in[2], left, right);
    Store(out, left, right);
  }
}

void StorePair16(std::uint8_t* out, std::uint16_t left, std::uint16_t right) {
  rgb::Store32(out, std::uint32_t{left} | std::uint32_t{right} << 16);
}

// The 16-bit table indices of both pixels of a pair word (Y0, U, Y1, V from the lowest byte up),
// formed with masks and shifts on the whole word: luma bits 0xFC, chroma bits 0xF8.
struct Rgb16Indices {
  std::uint32_t left, right;
};
Rgb16Indices IndicesOf(std::uint32_t w) {
  const std::uint32_t chroma = (w >> 6 & 0x03E0) | w >> 27;
  return {(w & 0x00FC) << 8 | chroma, (w >> 8 & 0xFC00) | chroma};
}

template <typename GreyEntry, typename StoreGrey>
void ConvertGrey(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                 const GreyEntry* table, std::size_t pixelBytes, StoreGrey store) {
  for (std::uint32_t i = 0; i < 2 * pairs; ++i, out += pixelBytes) store(out, table[in[2 * i]]);
}

}  // namespace

void Yuy2ToRgb16_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                   const ConversionTables* tables) {
  ConvertPairs<Rgb16Writer, StorePair16, 4>(in, out, pairs, tables);
}

// Four pixels (two pair words) per step, the indices gathered from the words with masks; a last
// odd pair is converted the same way on its own.
void Yuy2ToRgb16Mmx_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                      const ConversionTables* tables) {
  const auto* table = reinterpret_cast<const std::uint16_t*>(tables);
  std::uint32_t i = 0;
  for (; i + 2 <= pairs; i += 2, in += 8, out += 8) {
    const Rgb16Indices a = IndicesOf(LoadPair(in));
    const Rgb16Indices b = IndicesOf(LoadPair(in + 4));
    rgb::Store64(out, std::uint64_t{table[a.left]} | std::uint64_t{table[a.right]} << 16 |
                          std::uint64_t{table[b.left]} << 32 | std::uint64_t{table[b.right]} << 48);
  }
  if (i < pairs) {
    const Rgb16Indices a = IndicesOf(LoadPair(in));
    StorePair16(out, table[a.left], table[a.right]);
  }
}

void Yuy2ToRgb24_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                   const ConversionTables* tables) {
  ConvertPairs<PackedWriter, rgb::StorePair24, 6>(in, out, pairs, tables);
}

void Yuy2ToRgb32_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                   const ConversionTables* tables) {
  ConvertPairs<PackedWriter, rgb::StorePair32KeepFourth, 8>(in, out, pairs, tables);
}

void Yuy2ToRgb32ZeroFourth_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                             const ConversionTables* tables) {
  ConvertPairs<PackedWriter, rgb::StorePair32, 8>(in, out, pairs, tables);
}

void Yuy2ToRgb24Mmx_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                      const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanesPortable>, rgb::StorePair24, 6>(in, out, pairs, tables);
}

void Yuy2ToRgb32Mmx_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                      const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanesPortable>, rgb::StorePair32, 8>(in, out, pairs, tables);
}

void Yuy2ToRgb16Grey_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                       const ConversionTables* tables) {
  ConvertGrey(in, out, pairs, reinterpret_cast<const std::uint16_t*>(tables), 2, rgb::Store16);
}

void Yuy2ToRgb24Grey_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                       const ConversionTables* tables) {
  ConvertGrey(in, out, pairs, reinterpret_cast<const std::uint32_t*>(tables), 3,
              [](std::uint8_t* o, std::uint32_t v) {
                rgb::Store16(o, static_cast<std::uint16_t>(v));
                o[2] = static_cast<std::uint8_t>(v >> 16);
              });
}

void Yuy2ToRgb32Grey_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                       const ConversionTables* tables) {
  ConvertGrey(in, out, pairs, reinterpret_cast<const std::uint32_t*>(tables), 4, rgb::Store32);
}

#define DRK_DEFINE_RGB_CONVERTER(name, kernel)                                                 \
  void name(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,        \
            std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {     \
    ConvertRgbRows(ActiveConvertKernels(), kernel, source, destination, width, height, stride, \
                   tables);                                                                    \
  }

DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb16, kRgb16)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb16Mmx, kRgb16Mmx)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb24, kRgb24)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb24Mmx, kRgb24Mmx)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb32, kRgb32)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb32Mmx, kRgb32Mmx)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb16Grey, kRgb16Grey)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb24Grey, kRgb24Grey)
DRK_DEFINE_RGB_CONVERTER(Yuy2ToRgb32Grey, kRgb32Grey)

#undef DRK_DEFINE_RGB_CONVERTER

void Yuy2ToRgb24MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables) {
  ConvertRgbRows(ConvertKernelsFor(platform::CpuLevel::kC), kRgb24Mmx, source, destination, width,
                 height, stride, tables);
}

void Yuy2ToRgb32MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables) {
  ConvertRgbRows(ConvertKernelsFor(platform::CpuLevel::kC), kRgb32Mmx, source, destination, width,
                 height, stride, tables);
}

}  // namespace drk
