// SPDX-License-Identifier: BSD-2-Clause
#include "media/bitmap_header.h"

#include <cstdio>

#include "media/avi_riff.h"

namespace drk::media {

using namespace riff;

// Spells codes as text and moves the format record between its struct and raw bytes. Writer and
// reader go field by field over the same fixed offsets, so a change to one needs the same in the
// other; the caller supplies all 40 bytes.
std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 126).
    if (c < 32 || c > 126) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", code);
      return hex;
    }
    text.push_back(c);
  }
  return text;
}

void PutBitmapHeader(const BitmapHeader& h, std::uint8_t* b) {
  Put32(b, h.size);
  Put32(b + 4, static_cast<std::uint32_t>(h.width));
  // The cast keeps the bits: -480 is stored as 0xFFFFFE20 and GetBitmapHeader casts it back to
  // -480.
  Put32(b + 8, static_cast<std::uint32_t>(h.height));
  Put16(b + 12, h.planes);
  Put16(b + 14, h.bitCount);
  Put32(b + 16, h.compression);
  Put32(b + 20, h.sizeImage);
  Put32(b + 24, static_cast<std::uint32_t>(h.xPelsPerMeter));
  Put32(b + 28, static_cast<std::uint32_t>(h.yPelsPerMeter));
  Put32(b + 32, h.clrUsed);
  Put32(b + 36, h.clrImportant);
}

BitmapHeader GetBitmapHeader(const std::uint8_t* b) {
  BitmapHeader h;
  h.size = Le32(b);
  h.width = static_cast<std::int32_t>(Le32(b + 4));
  h.height = static_cast<std::int32_t>(Le32(b + 8));
  h.planes = Le16(b + 12);
  h.bitCount = Le16(b + 14);
  h.compression = Le32(b + 16);
  h.sizeImage = Le32(b + 20);
  h.xPelsPerMeter = static_cast<std::int32_t>(Le32(b + 24));
  h.yPelsPerMeter = static_cast<std::int32_t>(Le32(b + 28));
  h.clrUsed = Le32(b + 32);
  h.clrImportant = Le32(b + 36);
  return h;
}

}  // namespace drk::media
