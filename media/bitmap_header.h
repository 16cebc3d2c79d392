// SPDX-License-Identifier: BSD-2-Clause
// The video format record as files store it: the BITMAPINFOHEADER fields in file order, and
// FourCC codes. The element reads the record from its caps, the AVI reader and writer from and into
// the strf chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drk::media {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// The codes of the streams and pictures the programs handle.
inline constexpr std::uint32_t kFourCCDrk1 = FourCC('D', 'R', 'K', '1');
inline constexpr std::uint32_t kFourCCYuy2 = FourCC('Y', 'U', 'Y', '2');
inline constexpr std::uint32_t kFourCCUyvy = FourCC('U', 'Y', 'V', 'Y');
inline constexpr std::uint32_t kFourCCYv12 = FourCC('Y', 'V', '1', '2');
inline constexpr std::uint32_t kFourCCI420 = FourCC('I', '4', '2', '0');
inline constexpr std::uint32_t kFourCCIyuv = FourCC('I', 'Y', 'U', 'V');
inline constexpr std::uint32_t kFourCCYvu9 = FourCC('Y', 'V', 'U', '9');

// True when the four bytes are equal after a-z are turned into A-Z (no other byte changes), as
// players compare the codes of a stream's handler and compression.
constexpr bool SameFourCC(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t x = (a >> shift) & 0xFF;
    std::uint32_t y = (b >> shift) & 0xFF;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// "DRK1" or "0x00000003" for codes that are not printable.
std::string FourCCText(std::uint32_t code);

// The BITMAPINFOHEADER fields of a video format record, in file order.
struct BitmapHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

inline constexpr std::size_t kBitmapHeaderBytes = 40;

void PutBitmapHeader(const BitmapHeader& header, std::uint8_t* bytes);
BitmapHeader GetBitmapHeader(const std::uint8_t* bytes);

}  // namespace drk::media
