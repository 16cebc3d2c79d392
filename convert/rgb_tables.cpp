// SPDX-License-Identifier: BSD-2-Clause
// The fixed-point colour helpers and the builders of the RGB conversion tables: the 65536-pixel
// 16-bit colour table, the 24/32-bit block (guard-bit packed words, clamp table and the signed word
// tables of the Mmx results) and the two grey tables. All arithmetic is 32-bit signed with
// arithmetic right shifts.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "convert/rgb_tables.h"

namespace drk {
namespace {

constexpr std::int32_t Clamp(std::int32_t x, std::int32_t lo, std::int32_t hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// C++20 defines >> of a negative value as the arithmetic shift the helpers need.
constexpr std::int32_t Shift12(std::int32_t x) {
  return x >> 12;
}

// Where one channel sits in a 16-bit pixel and its largest value.
struct Channel {
  std::uint32_t shift;
  std::uint32_t max;
};

struct Layout {
  Channel red, green, blue;
};

// The BI_BITFIELDS masks when all three are given and non-zero; 555 otherwise.
Layout LayoutOf(const std::uint32_t* masks) {
  if (masks != nullptr && masks[0] != 0 && masks[1] != 0 && masks[2] != 0) {
    Layout layout{};
    Channel* channels[3] = {&layout.red, &layout.green, &layout.blue};
    for (int i = 0; i < 3; ++i) {
      const auto shift = static_cast<std::uint32_t>(std::countr_zero(masks[i]));
      *channels[i] = {shift, masks[i] >> shift};
    }
    return layout;
  }
  return {{10, 31}, {5, 31}, {0, 31}};
}

// An 8-bit channel value (0 to 255) scaled to the channel's width and put in place.
std::uint32_t Quantise(const Channel& channel, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return ((v * channel.max + 127) / 255) << channel.shift;
}

std::uint16_t Pixel16(const Layout& layout, std::int32_t r, std::int32_t g, std::int32_t b) {
  return static_cast<std::uint16_t>(Quantise(layout.red, r) + Quantise(layout.green, g) +
                                    Quantise(layout.blue, b));
}

// 10-bit two's complement field.
std::uint32_t Field(std::int32_t x) {
  return static_cast<std::uint32_t>(x) & 0x3FF;
}

// The packed luma word of a luma byte at or above the white limit: 383 in each field.
constexpr std::int32_t kPackedWhite = 383;
// Its word-table value, far enough above 255 that any chroma still saturates to white.
constexpr std::int16_t kWordWhite = 1000;

}  // namespace

std::int32_t LumaScale(std::int32_t i) {
  return Clamp(Shift12(4751 * i - 73968), 0, 255);
}

std::int32_t ExpandChroma(std::int32_t i) {
  // 127 and 128 both expand to 0: values below 128 are measured from 127.
  const std::int32_t centred = i >= 128 ? i - 128 : i - 127;
  return Clamp(Shift12(4645 * centred + 2048), -128, 127);
}

std::int32_t BlueFromU(std::int32_t c) {
  return Shift12(7258 * c + 2048);
}
std::int32_t GreenFromU(std::int32_t c) {
  return Shift12(2048 - 1410 * c);
}
std::int32_t GreenFromV(std::int32_t c) {
  return Shift12(2048 - 2925 * c);
}
std::int32_t RedFromV(std::int32_t c) {
  return Shift12(5743 * c + 2048);
}

std::int32_t WhiteLimit(bool chromaAlwaysEnabled) {
  return chromaAlwaysEnabled ? 255 : 235;
}

void BuildRgb16Table(const std::uint32_t* masks, bool chromaAlwaysEnabled, std::uint16_t* table) {
  const Layout layout = LayoutOf(masks);
  const bool fade = !chromaAlwaysEnabled;
  // Chroma at a 5-bit index, measured from 128 alone (so 127 and 128 fall into indices 15 and 16
  // with different values) and lifted by 2.
  std::int32_t chroma[32];
  for (std::int32_t j = 0; j < 32; ++j) {
    chroma[j] = Clamp(Shift12(4645 * (8 * j - 128) + 2048), -128, 127) + 2;
  }
  for (std::int32_t k = 0; k < 64; ++k) {
    const std::int32_t yv = std::min(LumaScale(4 * k) + 2, 255);
    // Chroma weight in 64ths: with the fade, chroma dies out toward black and toward white.
    std::int32_t w = 64;
    if (fade) {
      if (yv < 8) w = 8 * yv;
      if (yv > 247) w = 64 - 8 * (yv - 247);
    }
    for (std::int32_t u = 0; u < 32; ++u) {
      const std::int32_t bu = BlueFromU(chroma[u]);
      const std::int32_t gu = GreenFromU(chroma[u]);
      for (std::int32_t v = 0; v < 32; ++v) {
        const std::int32_t rv = RedFromV(chroma[v]);
        const std::int32_t gv = GreenFromV(chroma[v]);
        // Integer division truncates toward zero, as the weighting wants.
        const std::int32_t r = (rv * w + 64 * yv) / 64;
        const std::int32_t g = (gu * w + 64 * yv) / 64 + gv * w / 64;
        const std::int32_t b = (bu * w + 64 * yv) / 64;
        table[k << 10 | u << 5 | v] =
            Pixel16(layout, Clamp(r, 0, 254), Clamp(g, 0, 254), Clamp(b, 0, 254));
      }
    }
  }
}

void BuildPackedRgbTable(bool chromaAlwaysEnabled, PackedRgbTables* table) {
  const std::int32_t white = WhiteLimit(chromaAlwaysEnabled);
  for (std::int32_t i = 0; i < 256; ++i) {
    const std::int32_t c = ExpandChroma(i);
    const std::int32_t bu = BlueFromU(c), gu = GreenFromU(c);
    const std::int32_t gv = GreenFromV(c), rv = RedFromV(c);
    // Blue in bits 0-9, green in 11-20, red in 22-31; bits 10 and 21 take the carry below them.
    table->uPacked[i] = Field(gu) << 11 | Field(bu);
    table->vPacked[i] = Field(gv) << 11 | Field(rv) << 22;
    const std::int32_t h = i < white ? LumaScale(i) : kPackedWhite;
    table->yPacked[i] = Field(h) | Field(h) << 11 | Field(h) << 22;

    table->uWords[i][0] = static_cast<std::int16_t>(bu);
    table->uWords[i][1] = static_cast<std::int16_t>(gu);
    table->uWords[i][2] = 0;
    table->uWords[i][3] = 0;
    table->vWords[i][0] = 0;
    table->vWords[i][1] = static_cast<std::int16_t>(gv);
    table->vWords[i][2] = static_cast<std::int16_t>(rv);
    table->vWords[i][3] = 0;
    const auto hw = static_cast<std::int16_t>(i < white ? LumaScale(i) : kWordWhite);
    table->yWords[i][0] = hw;
    table->yWords[i][1] = hw;
    table->yWords[i][2] = hw;
    table->yWords[i][3] = 0;
  }
  // A 10-bit field: 0-253 as they are, 254-511 capped at 254, 512-1023 (negative) to 0.
  for (std::int32_t k = 0; k < 1024; ++k) {
    table->clamp[k] = static_cast<std::uint8_t>(k <= 253 ? k : (k <= 511 ? 254 : 0));
  }
}

void BuildRgb16GreyTable(const std::uint32_t* masks, std::uint16_t* table) {
  const Layout layout = LayoutOf(masks);
  for (std::int32_t i = 0; i < 256; ++i) {
    const std::int32_t l = LumaScale(i);
    table[i] = Pixel16(layout, l, l, l);
  }
}

void BuildPackedGreyTable(std::uint32_t* table) {
  for (std::int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint32_t>(std::min(LumaScale(i), 254));
    table[i] = v | v << 8 | v << 16;
  }
}

}  // namespace drk
