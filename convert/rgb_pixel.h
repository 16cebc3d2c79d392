// SPDX-License-Identifier: BSD-2-Clause
// The pixel arithmetic of the RGB outputs, shared by the converters (convert/rgb.cpp) and the fused
// decoders (decode/), so that a fused decoder gives exactly what decoding and then converting
// gives. Each writer turns a pair's (Y0, U, Y1, V) into two output pixels in two steps: the chroma
// term of U and V, which a decoder keeps while only the luma changes, and the pixel of that term
// and one luma. Writers are small records of a table pointer, kept in registers by the callers.
//
//   Rgb16Writer     16-bit colour table, indexed by luma >> 2, U >> 3, V >> 3.
//   PackedWriter    plain 24/32-bit form: guard-bit packed words and the clamp table.
//   WordWriter      the Mmx results' 24/32-bit form: four signed 16-bit lanes, saturating adds and
//                   saturating narrowing to bytes, stated lane by lane in WordLanesPortable. The
//                   vector instructions that compute it at each level live in convert/x86/.
//
// A 24/32-bit pixel is held as the little-endian word B | G << 8 | R << 16 | X << 24.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/rgb.h"

namespace drk::rgb {

static_assert(std::endian::native == std::endian::little,
              "pixels are stored as the low bytes of little-endian words");

inline void Store16(std::uint8_t* out, std::uint16_t v) {
  std::memcpy(out, &v, 2);
}
inline void Store32(std::uint8_t* out, std::uint32_t v) {
  std::memcpy(out, &v, 4);
}
inline void Store64(std::uint8_t* out, std::uint64_t v) {
  std::memcpy(out, &v, 8);
}

// Two 24-bit pixels, 6 bytes: blue, green, red of the left pixel, then of the right.
inline void StorePair24(std::uint8_t* out, std::uint32_t left, std::uint32_t right) {
  const std::uint64_t q = (left & 0xFFFFFFu) | static_cast<std::uint64_t>(right & 0xFFFFFFu) << 24;
  Store32(out, static_cast<std::uint32_t>(q));
  Store16(out + 4, static_cast<std::uint16_t>(q >> 32));
}
// Two 32-bit pixels with every fourth byte written as 0.
inline void StorePair32(std::uint8_t* out, std::uint32_t left, std::uint32_t right) {
  Store64(out, (left & 0xFFFFFFu) | static_cast<std::uint64_t>(right & 0xFFFFFFu) << 32);
}
// Two 32-bit pixels, blue, green and red only: the fourth byte of each keeps what it held.
inline void StorePair32KeepFourth(std::uint8_t* out, std::uint32_t left, std::uint32_t right) {
  Store16(out, static_cast<std::uint16_t>(left));
  out[2] = static_cast<std::uint8_t>(left >> 16);
  Store16(out + 4, static_cast<std::uint16_t>(right));
  out[6] = static_cast<std::uint8_t>(right >> 16);
}

struct Rgb16Writer {
  using Chroma = std::uint32_t;  // (U >> 3) << 5 | V >> 3
  using Colour = std::uint16_t;
  const std::uint16_t* table;

  explicit Rgb16Writer(const ConversionTables* t)
      : table(reinterpret_cast<const std::uint16_t*>(t)) {}
  static Chroma ChromaOf(std::uint32_t u, std::uint32_t v) { return (u >> 3) << 5 | v >> 3; }
  Colour Pixel(Chroma c, std::uint32_t y) const { return table[(y >> 2) << 10 | c]; }
  void Pair(Chroma c, std::uint32_t y0, std::uint32_t y1, Colour& left, Colour& right) const {
    left = Pixel(c, y0);
    right = Pixel(c, y1);
  }
};

struct PackedWriter {
  using Chroma = std::uint32_t;  // U packed + V packed, wrapping
  using Colour = std::uint32_t;
  const PackedRgbTables* table;

  explicit PackedWriter(const ConversionTables* t)
      : table(reinterpret_cast<const PackedRgbTables*>(t)) {}
  Chroma ChromaOf(std::uint32_t u, std::uint32_t v) const {
    return table->uPacked[u] + table->vPacked[v];
  }
  Colour Pixel(Chroma c, std::uint32_t y) const {
    const std::uint32_t p = c + table->yPacked[y];
    const std::uint8_t* clamp = table->clamp;
    return std::uint32_t{clamp[p & 0x3FF]} | std::uint32_t{clamp[(p >> 11) & 0x3FF]} << 8 |
           std::uint32_t{clamp[p >> 22]} << 16;
  }
  void Pair(Chroma c, std::uint32_t y0, std::uint32_t y1, Colour& left, Colour& right) const {
    left = Pixel(c, y0);
    right = Pixel(c, y1);
  }
};

// The Mmx results' arithmetic, lane by lane: signed 16-bit saturating additions, then each lane
// narrowed to an unsigned byte with saturation.
struct WordLanesPortable {
  struct Chroma {
    std::int32_t lane[4];
  };

  static std::int32_t AddSaturate(std::int32_t a, std::int32_t b) {
    return std::clamp(a + b, -32768, 32767);
  }
  static std::uint32_t Narrow(std::int32_t x) {
    return static_cast<std::uint32_t>(std::clamp(x, 0, 255));
  }
  static Chroma ChromaOf(const PackedRgbTables& t, std::uint32_t u, std::uint32_t v) {
    Chroma c;
    for (int i = 0; i < 4; ++i) c.lane[i] = AddSaturate(t.uWords[u][i], t.vWords[v][i]);
    return c;
  }
  // Narrow(AddSaturate(a, b)) is clamp(a + b, 0, 255): saturating to 16 bits first never moves
  // a value across 0 or 255.
  static std::uint32_t Pixel(const PackedRgbTables& t, const Chroma& c, std::uint32_t y) {
    std::uint32_t p = 0;
    for (int i = 0; i < 4; ++i) p |= Narrow(t.yWords[y][i] + c.lane[i]) << (8 * i);
    return p;
  }
  static void Pair(const PackedRgbTables& t, const Chroma& c, std::uint32_t y0, std::uint32_t y1,
                   std::uint32_t& left, std::uint32_t& right) {
    left = Pixel(t, c, y0);
    right = Pixel(t, c, y1);
  }
};

template <typename Lanes>
struct WordWriter {
  using Chroma = typename Lanes::Chroma;
  using Colour = std::uint32_t;
  const PackedRgbTables* table;

  explicit WordWriter(const ConversionTables* t)
      : table(reinterpret_cast<const PackedRgbTables*>(t)) {}
  Chroma ChromaOf(std::uint32_t u, std::uint32_t v) const { return Lanes::ChromaOf(*table, u, v); }
  void Pair(const Chroma& c, std::uint32_t y0, std::uint32_t y1, Colour& left,
            Colour& right) const {
    Lanes::Pair(*table, c, y0, y1, left, right);
  }
};

}  // namespace drk::rgb
