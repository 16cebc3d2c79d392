// SPDX-License-Identifier: BSD-2-Clause
// One builder for the bitmap headers the tests send: named fields with the values a DRK1 or YUY2
// stream header usually has, so a case states only what it changes. The DRK1 stream flags travel
// in biXPelsPerMeter and the chroma mode in biYPelsPerMeter.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk::test {

struct HeaderFields {
  DWORD compression = 0;  // a FourCC, BI_RGB or BI_BITFIELDS
  LONG width = 0;
  LONG height = 0;  // negative: the top row first
  WORD bits = 16;
  DWORD sizeImage = 0;
  DWORD streamFlags = 0;  // biXPelsPerMeter
  DWORD chromaMode = 0;   // biYPelsPerMeter
  DWORD coloursUsed = 0;  // biClrUsed
  DWORD size = sizeof(BITMAPINFOHEADER);
};

inline BITMAPINFOHEADER MakeHeader(const HeaderFields& f) {
  BITMAPINFOHEADER h{};
  h.biSize = f.size;
  h.biWidth = f.width;
  h.biHeight = f.height;
  h.biPlanes = 1;
  h.biBitCount = f.bits;
  h.biCompression = f.compression;
  h.biSizeImage = f.sizeImage;
  h.biXPelsPerMeter = static_cast<LONG>(f.streamFlags);
  h.biYPelsPerMeter = static_cast<LONG>(f.chromaMode);
  h.biClrUsed = f.coloursUsed;
  return h;
}

// A header followed by the three colour masks a BI_BITFIELDS header carries after it.
struct HeaderWithMasks {
  BITMAPINFOHEADER header;
  std::uint32_t masks[3];
};

inline HeaderWithMasks WithMasks(const BITMAPINFOHEADER& header, std::uint32_t red = 0,
                                 std::uint32_t green = 0, std::uint32_t blue = 0) {
  return {header, {red, green, blue}};
}

}  // namespace drk::test
