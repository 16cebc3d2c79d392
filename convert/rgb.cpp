// The YUY2 to RGB 16, 24 and 32 converters: plain, vector ("Mmx") and grey forms. Every form
// converts all width / 2 pairs of each row, including the last pair of a width that is not a
// multiple of 4 (the forms that work four pixels at a time convert that pair on its own with the
// same arithmetic), so that converting a decoded picture gives what the fused decoders write. The
// last pixel of an odd width is never written.
#include "convert/rgb.h"

#include <cstring>

#include "convert/rgb_pixel.h"

namespace drk {
namespace {

using rgb::PackedWriter;
using rgb::Rgb16Writer;
using rgb::WordLanes;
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
void ConvertPairs(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                  std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  const Writer writer(tables);
  const std::uint32_t pairs = width / 2;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + static_cast<std::size_t>(r) * 2 * width;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t i = 0; i < pairs; ++i, in += 4, out += kPairBytes) {
      const auto chroma = writer.ChromaOf(in[1], in[3]);
      typename Writer::Colour left, right;
      writer.Pair(chroma, in[0], in[2], left, right);
      Store(out, left, right);
    }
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
void ConvertGrey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const GreyEntry* table,
                 std::size_t pixelBytes, StoreGrey store) {
  const std::uint32_t pixels = width / 2 * 2;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + static_cast<std::size_t>(r) * 2 * width;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t i = 0; i < pixels; ++i, out += pixelBytes) store(out, table[in[2 * i]]);
  }
}

}  // namespace

void Yuy2ToRgb16(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertPairs<Rgb16Writer, StorePair16, 4>(source, destination, width, height, stride, tables);
}

// Four pixels (two pair words) per step, the indices gathered from the words with masks; a last
// odd pair is converted the same way on its own.
void Yuy2ToRgb16Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  const auto* table = reinterpret_cast<const std::uint16_t*>(tables);
  const std::uint32_t pairs = width / 2;
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* in = source + static_cast<std::size_t>(r) * 2 * width;
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    std::uint32_t i = 0;
    for (; i + 2 <= pairs; i += 2, in += 8, out += 8) {
      const Rgb16Indices a = IndicesOf(LoadPair(in));
      const Rgb16Indices b = IndicesOf(LoadPair(in + 4));
      rgb::Store64(out, std::uint64_t{table[a.left]} | std::uint64_t{table[a.right]} << 16 |
                            std::uint64_t{table[b.left]} << 32 |
                            std::uint64_t{table[b.right]} << 48);
    }
    if (i < pairs) {
      const Rgb16Indices a = IndicesOf(LoadPair(in));
      StorePair16(out, table[a.left], table[a.right]);
    }
  }
}

void Yuy2ToRgb24(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertPairs<PackedWriter, rgb::StorePair24, 6>(source, destination, width, height, stride,
                                                  tables);
}

void Yuy2ToRgb32(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                 std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertPairs<PackedWriter, rgb::StorePair32KeepFourth, 8>(source, destination, width, height,
                                                            stride, tables);
}

void Yuy2ToRgb24Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanes>, rgb::StorePair24, 6>(source, destination, width, height,
                                                           stride, tables);
}

void Yuy2ToRgb32Mmx(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                    std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanes>, rgb::StorePair32, 8>(source, destination, width, height,
                                                           stride, tables);
}

void Yuy2ToRgb24MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanesPortable>, rgb::StorePair24, 6>(source, destination, width,
                                                                   height, stride, tables);
}

void Yuy2ToRgb32MmxPortable(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            const ConversionTables* tables) {
  ConvertPairs<WordWriter<WordLanesPortable>, rgb::StorePair32, 8>(source, destination, width,
                                                                   height, stride, tables);
}

void Yuy2ToRgb16Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertGrey(source, destination, width, height, stride,
              reinterpret_cast<const std::uint16_t*>(tables), 2, rgb::Store16);
}

void Yuy2ToRgb24Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertGrey(source, destination, width, height, stride,
              reinterpret_cast<const std::uint32_t*>(tables), 3,
              [](std::uint8_t* out, std::uint32_t v) {
                rgb::Store16(out, static_cast<std::uint16_t>(v));
                out[2] = static_cast<std::uint8_t>(v >> 16);
              });
}

void Yuy2ToRgb32Grey(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t height, std::ptrdiff_t stride, const ConversionTables* tables) {
  ConvertGrey(source, destination, width, height, stride,
              reinterpret_cast<const std::uint32_t*>(tables), 4, rgb::Store32);
}

}  // namespace drk
