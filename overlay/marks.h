// SPDX-License-Identifier: BSD-2-Clause
// Frame marks: the built-in 64 x 16 mark and the logo, stamped onto a finished picture when its
// frame header asks for them. A mark pixel becomes all-ones bytes in the output's own layout
// (luma 255, white, or palette index 255); every other pixel keeps its decoded value. Also the
// process-wide logo record that the logo loader fills once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace drk {

// How a mark pixel is stamped into an output's first plane.
enum class MarkPixel : std::uint8_t {
  kNone,      // the output gets no marks
  kByte,      // planar luma and 8-bit: byte 0xFF
  kYuy2Luma,  // luma byte 2k of a pair
  kUyvyLuma,  // luma byte 2k + 1 of a pair
  kRgb16,     // word 0xFFFF
  kRgb24,     // FF FF FF
  kRgb32,     // FF FF FF 00
};

// What the marks know of an output (the output format table fills it in).
struct MarkOutput {
  MarkPixel pixel;
  bool topRowFirst;     // laid out top row first (planar), not as a bitmap
  std::int32_t height;  // biHeight, signed
};

// Mark bitmaps: rows of width / 8 bytes one after the other, the most significant bit the leftmost
// pixel, a 1 bit a mark pixel; the first stored row goes on the writer's first row.
inline constexpr std::uint32_t kBuiltInMarkWidth = 64;
inline constexpr std::uint32_t kBuiltInMarkHeight = 16;
const std::uint8_t* BuiltInMark();  // kBuiltInMarkWidth / 8 * kBuiltInMarkHeight bytes

inline constexpr std::uint32_t kLogoMaxWidth = 64;
inline constexpr std::uint32_t kLogoMaxHeight = 32;
inline constexpr std::size_t kLogoBitsBytes = kLogoMaxWidth / 8 * kLogoMaxHeight;  // 256
inline constexpr std::size_t kLogoPathCharacters = 192;  // terminator included

// The logo of the process. `loaded` is set (release order) after width, height and bits are
// stored and is never cleared, so a reader that sees it set (acquire order) reads a whole logo.
struct LogoMark {
  std::atomic<std::uint32_t> loaded{0};
  std::uint32_t width = 0;   // 8 to 64, a multiple of 8
  std::uint32_t height = 0;  // 2 to 32
  std::uint8_t bits[kLogoBitsBytes] = {};
  char16_t path[kLogoPathCharacters] = {};
};
LogoMark& Logo();

// Writers: (mark bits or nullptr for the built-in mark, first byte, mark width, picture width,
// picture height, signed stride, mark height). Nothing is drawn unless the mark width is at most
// half the picture width and the mark height at most half its height; a mark is never clipped.
using MarkWriter = void (*)(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                            std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                            std::uint32_t markHeight);
void StampBytes(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight);  // planar luma and 8-bit: byte 0xFF
void StampYuy2(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
               std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
               std::uint32_t markHeight);  // luma byte 2k
void StampUyvy(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
               std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
               std::uint32_t markHeight);  // luma byte 2k + 1
void StampRgb16(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight);  // word 0xFFFF
void StampRgb24(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight);  // FF FF FF
void StampRgb32(const std::uint8_t* bits, std::uint8_t* first, std::uint32_t markWidth,
                std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                std::uint32_t markHeight);  // FF FF FF 00

// The writer of a mark pixel kind, or nullptr for kNone.
MarkWriter MarkWriterFor(MarkPixel pixel);

// One mark: orientation by the output's height and the stride, the logo placement bits of `flags`
// (only when `bits` is given), then the output's writer. `origin` and `stride` are where the
// pipeline wrote the picture's first row and the distance between rows.
void StampMark(const MarkOutput& output, std::uint8_t* origin, std::uint32_t width,
               std::uint32_t markWidth, const std::uint8_t* bits, std::uint32_t flags,
               std::uint32_t height, std::ptrdiff_t stride, std::uint32_t markHeight);

// The mark step of a rendered frame: the built-in mark when `flags` has MarkBuiltIn, then the
// process's logo when it has MarkLogo and a logo is loaded.
void DrawFrameMarks(std::uint32_t flags, std::uint32_t height, std::uint32_t width,
                    const MarkOutput& output, std::uint8_t* origin, std::ptrdiff_t stride);

}  // namespace drk
