// SPDX-License-Identifier: BSD-2-Clause
// The codec's lookups over the output pictures.
#include "formats/output_formats.h"

namespace drk {

// Resolves an output header, which must not be null, to its row in the constant format table, then
// picks a decoder writer or mark pixel from that row: plane order first, then family, then pixel
// size.
const OutputFormat* FindOutputFormat(const BITMAPINFOHEADER* output) {
  return FindOutputFormat(output->biCompression, output->biBitCount);
}

OutputMode WriterFor(const OutputFormat& format) {
  if (format.planeOrder == PlaneOrder::kYuyv) return kOutputYuy2;
  if (format.planeOrder == PlaneOrder::kUyvy) return kOutputUyvy;
  // Planar and 8-bit rows have pixelBytes 1, which the switch below would send to its default, the
  // 32-bit RGB writer, so they must leave here.
  if (format.family != OutputFamily::kRgb) return kOutputYuy2;
  switch (format.pixelBytes) {
    case 2:
      return kOutputRgb16;
    case 3:
      return kOutputRgb24;
    default:
      return kOutputRgb32;
  }
}

OutputMode OutputModeFor(const BITMAPINFOHEADER* output) {
  const OutputFormat* f = FindOutputFormat(output);
  return f != nullptr ? WriterFor(*f) : kOutputYuy2;
}

MarkPixel MarkPixelFor(const OutputFormat& format) {
  if (format.planeOrder == PlaneOrder::kYuyv) return MarkPixel::kYuy2Luma;
  if (format.planeOrder == PlaneOrder::kUyvy) return MarkPixel::kUyvyLuma;
  if (format.family != OutputFamily::kRgb) return MarkPixel::kByte;  // luma bytes, palette indices
  switch (format.pixelBytes) {
    case 2:
      return MarkPixel::kRgb16;
    case 3:
      return MarkPixel::kRgb24;
    default:
      return MarkPixel::kRgb32;
  }
}

MarkOutput MarkOutputOf(const OutputFormat* format, std::int32_t height) {
  if (format == nullptr) return {MarkPixel::kNone, false, height};
  // The height passes through with its sign: YUY2 at -480 gives false and -480, while YV12, being
  // planar, gives true whatever the sign.
  return {MarkPixelFor(*format), format->rowOrder == RowOrder::kTopRowFirst, height};
}

MarkOutput MarkOutputFor(DWORD compression, std::int32_t height, WORD bitCount) {
  return MarkOutputOf(FindOutputFormat(compression, bitCount), height);
}

}  // namespace drk
