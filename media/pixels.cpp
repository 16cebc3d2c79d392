// The named outputs, their frame sizes and turning a frame upright.
#include "media/pixels.h"

#include <cstring>
#include <vector>

namespace drk::media {
namespace {

// Swaps rows from the outside in through one spare row. With 5 rows it swaps 0 with 4 and 1 with
// 3, and the middle one stays; with 0 or 1 rows nothing moves.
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

// Writes 12 bytes, each mask low byte first regardless of the machine's byte order: a mask of
// 0xF800 is stored as 00 F8 00 00.
void PutRgb565Masks(std::uint8_t* bytes) {
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<std::uint8_t>(kRgb565Masks[i] >> (8 * b));
  }
}

// Built on the first call and kept until the program ends, so pointers to its entries, as the two
// FindNamedOutput functions return them, stay valid.
const std::vector<NamedOutput>& NamedOutputs() {
  static const std::vector<NamedOutput> outputs = {
      {"yuy2", drk::FindOutputFormat(kFourCCYuy2, 16), "yuyv422"},
      {"uyvy", drk::FindOutputFormat(kFourCCUyvy, 16), "uyvy422"},
      {"rgb555", drk::FindOutputFormat(msg::kBiRgb, 16), "rgb555le"},
      {"rgb565", drk::FindOutputFormat(msg::kBiBitfields, 16), "rgb565le"},
      {"rgb24", drk::FindOutputFormat(msg::kBiRgb, 24), "bgr24"},
      {"rgb32", drk::FindOutputFormat(msg::kBiRgb, 32), "bgra"},
      {"rgb8", drk::FindOutputFormat(msg::kBiRgb, 8), "pal8"},
      {"yv12", drk::FindOutputFormat(kFourCCYv12, 12), "yuv420p"},
      {"i420", drk::FindOutputFormat(kFourCCI420, 12), "yuv420p"},
      {"iyuv", drk::FindOutputFormat(kFourCCIyuv, 12), "yuv420p"},
      {"yvu9", drk::FindOutputFormat(kFourCCYvu9, 9), "yuv410p"},
  };
  return outputs;
}

// The match is exact, including case; null means there is no such name.
const NamedOutput* FindNamedOutput(const std::string& name) {
  for (const NamedOutput& f : NamedOutputs()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Compares the addresses of the formats, not their contents, and so relies on FindOutputFormat
// giving the same pointer for the same format each time. If several names shared one, the first in
// the table would win.
const NamedOutput* FindNamedOutput(std::uint32_t compression, std::uint16_t bitCount) {
  const drk::OutputFormat* picture = drk::FindOutputFormat(compression, bitCount);
  for (const NamedOutput& f : NamedOutputs()) {
    if (f.picture == picture) return &f;
  }
  return nullptr;
}

std::size_t CodecFrameBytes(const NamedOutput& format, int width, int height) {
  const drk::OutputFormat& p = *format.picture;
  return static_cast<std::size_t>(PictureBytes(p, RowBytes(p, width), height));
}

// Rounds up to a multiple of 4 by adding 3 and clearing the two lowest bits: 15 bytes become 16,
// and 16 stay 16. CodecFrameBytes does not apply this padding, so the two must not be mixed when
// stepping through a frame.
std::size_t DibRowBytes(const NamedOutput& format, int width) {
  return (static_cast<std::size_t>(RowBytes(*format.picture, width)) + 3) & ~std::size_t{3};
}

// Each plane is flipped within its own bounds, since reversing the whole buffer at once would
// exchange rows of different planes. A second call restores the frame.
void FlipFrame(const NamedOutput& format, int width, int height, std::uint8_t* frame) {
  const drk::OutputFormat& p = *format.picture;
  const std::int64_t stride = RowBytes(p, width);
  for (int plane = 0; plane < PlaneCount(p); ++plane) {
    FlipRows(frame + PlaneOffset(p, plane, stride, height),
             static_cast<std::size_t>(PlaneStride(p, plane, stride)),
             static_cast<int>(PlaneRows(p, plane, height)));
  }
}

}  // namespace drk::media
