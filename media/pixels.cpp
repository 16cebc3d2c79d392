// Output formats, frame layouts and row order.
#include "media/pixels.h"

#include <cstring>
#include <vector>

#include "media/bitmap_header.h"

namespace drk::media {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

void FlipRows(std::uint8_t* data, std::size_t rowBytes, int rows) {
  std::vector<std::uint8_t> row(rowBytes);
  for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = data + static_cast<std::size_t>(top) * rowBytes;
    std::uint8_t* b = data + static_cast<std::size_t>(bottom) * rowBytes;
    std::memcpy(row.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row.data(), rowBytes);
  }
}

}  // namespace

void PutRgb565Masks(std::uint8_t* bytes) {
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<std::uint8_t>(kRgb565Masks[i] >> (8 * b));
  }
}

const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> formats = {
      {"yuy2", FourCC('Y', 'U', 'Y', '2'), 16, Layout::kPacked422, false, false, "yuyv422"},
      {"uyvy", FourCC('U', 'Y', 'V', 'Y'), 16, Layout::kPacked422, false, true, "uyvy422"},
      {"rgb555", kBiRgb, 16, Layout::kRgb, false, false, "rgb555le"},
      {"rgb565", kBiBitfields, 16, Layout::kRgb, false, false, "rgb565le"},
      {"rgb24", kBiRgb, 24, Layout::kRgb, false, false, "bgr24"},
      {"rgb32", kBiRgb, 32, Layout::kRgb, false, false, "bgra"},
      {"rgb8", kBiRgb, 8, Layout::kRgb, false, false, "pal8"},
      {"yv12", FourCC('Y', 'V', '1', '2'), 12, Layout::kPlanar420, true, false, "yuv420p"},
      {"i420", FourCC('I', '4', '2', '0'), 12, Layout::kPlanar420, false, false, "yuv420p"},
      {"iyuv", FourCC('I', 'Y', 'U', 'V'), 12, Layout::kPlanar420, false, false, "yuv420p"},
      {"yvu9", FourCC('Y', 'V', 'U', '9'), 9, Layout::kPlanar410, true, false, "yuv410p"},
  };
  return formats;
}

const OutputFormat* FindOutputFormat(const std::string& name) {
  for (const OutputFormat& f : OutputFormats()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

const OutputFormat* FindOutputFormat(std::uint32_t compression, std::uint16_t bitCount) {
  for (const OutputFormat& f : OutputFormats()) {
    if (f.compression == compression && (f.layout != Layout::kRgb || f.bitCount == bitCount)) {
      return &f;
    }
  }
  return nullptr;
}

std::size_t CodecFrameBytes(const OutputFormat& format, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  switch (format.layout) {
    case Layout::kPacked422:
      return 2 * w * h;
    case Layout::kPlanar420:
      return w * h + 2 * (w / 2) * (h / 2);
    case Layout::kPlanar410:
      return w * h + 2 * (w / 4) * (h / 4);
    case Layout::kRgb:
      return format.bitCount / 8 * w * h;
  }
  return 0;
}

std::size_t DibRowBytes(const OutputFormat& format, int width) {
  return (format.bitCount / 8 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
}

bool CodecWritesFirstRowFirst(Layout layout, bool codedFrame, bool rowsInDecodeOrder) {
  const bool packedFirstRowFirst = !codedFrame || rowsInDecodeOrder;
  const bool planar = layout == Layout::kPlanar420 || layout == Layout::kPlanar410;
  return planar ? !packedFirstRowFirst : packedFirstRowFirst;
}

bool PayloadStartsAtTop(bool drk1, bool codedFrame, bool rowsInDecodeOrder) {
  return !drk1 || (codedFrame && !rowsInDecodeOrder);
}

bool CodecWritesTopRowFirst(Layout layout, bool drk1, bool codedFrame, bool rowsInDecodeOrder) {
  return CodecWritesFirstRowFirst(layout, codedFrame, rowsInDecodeOrder) ==
         PayloadStartsAtTop(drk1, codedFrame, rowsInDecodeOrder);
}

void FlipFrame(const OutputFormat& format, int width, int height, std::uint8_t* frame) {
  const std::size_t w = static_cast<std::size_t>(width);
  switch (format.layout) {
    case Layout::kPacked422:
      FlipRows(frame, 2 * w, height);
      return;
    case Layout::kRgb:
      FlipRows(frame, format.bitCount / 8 * w, height);
      return;
    case Layout::kPlanar420:
    case Layout::kPlanar410: {
      const int sub = format.layout == Layout::kPlanar420 ? 2 : 4;
      FlipRows(frame, w, height);
      std::uint8_t* chroma = frame + w * static_cast<std::size_t>(height);
      const std::size_t cw = w / sub;
      const int ch = height / sub;
      FlipRows(chroma, cw, ch);
      FlipRows(chroma + cw * static_cast<std::size_t>(ch), cw, ch);
      return;
    }
  }
}

}  // namespace drk::media
