// SPDX-License-Identifier: BSD-2-Clause
// The named outputs, their frame layouts and turning a frame upright.
#include "media/pixels.h"

#include <cstring>
#include <vector>

#include "media/bitmap_header.h"

namespace drk::media {
namespace {

// Matches a fixed list of output names to the codec's own descriptions, and answers size and
// layout questions by asking the codec. The list is built on first use, and both lookups return
// pointers into it that stay valid because it is static. Frame size and flipping go through
// FrameLayout, whose empty result on failure makes the size 0 and the flip a no-op. Rows are
// swapped in place through one spare row.
void FlipRows(std::uint8_t* data, std::size_t rowBytes, std::uint32_t rows) {
  std::vector<std::uint8_t> row(rowBytes);
  // With no rows, rows - 1 would wrap to the largest unsigned value, hence the test. Of 5 rows, 0
  // and 4 then 1 and 3 are swapped, and row 2 stays.
  for (std::uint32_t top = 0, bottom = rows == 0 ? 0 : rows - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = data + static_cast<std::size_t>(top) * rowBytes;
    std::uint8_t* b = data + static_cast<std::size_t>(bottom) * rowBytes;
    std::memcpy(row.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row.data(), rowBytes);
  }
}

struct Named {
  const char* name;
  std::uint32_t compression;
  std::uint16_t bitCount;
  const char* ffmpegPixFmt;
};

// An entry appears among the outputs only if the codec recognises its compression and bit count.
// The array of descriptions in NamedOutputs takes its size from this table.
constexpr Named kNamed[] = {
    {"yuy2", kFourCCYuy2, 16, "yuyv422"},        {"uyvy", kFourCCUyvy, 16, "uyvy422"},
    {"rgb555", DRKPLAY1_BI_RGB, 16, "rgb555le"}, {"rgb565", DRKPLAY1_BI_BITFIELDS, 16, "rgb565le"},
    {"rgb24", DRKPLAY1_BI_RGB, 24, "bgr24"},     {"rgb32", DRKPLAY1_BI_RGB, 32, "bgra"},
    {"rgb8", DRKPLAY1_BI_RGB, 8, "pal8"},        {"yv12", kFourCCYv12, 12, "yuv420p"},
    {"i420", kFourCCI420, 12, "yuv420p"},        {"iyuv", kFourCCIyuv, 12, "yuv420p"},
    {"yvu9", kFourCCYvu9, 9, "yuv410p"},
};

}  // namespace

// Shifting out the bytes fixes the order on any host: 0xF800 is written as 00 F8 00 00.
void PutRgb565Masks(std::uint8_t* bytes) {
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b)
      bytes[4 * i + b] = static_cast<std::uint8_t>(kRgb565Masks[i] >> (8 * b));
  }
}

const std::vector<NamedOutput>& NamedOutputs() {
  // The codec's own descriptions, asked for once.
  static Drkplay1OutputFormat pictures[std::size(kNamed)] = {};
  // Initialising a static local runs the lambda once, even if threads make the first call
  // together. The entries point into `pictures`, which is static too, so they stay good when the
  // vector grows or is moved.
  static const std::vector<NamedOutput> outputs = [] {
    std::vector<NamedOutput> named;
    for (std::size_t i = 0; i < std::size(kNamed); ++i) {
      if (drkplay1_output_format_find(kNamed[i].compression, kNamed[i].bitCount, &pictures[i]) ==
          DRKPLAY1_OK) {
        named.push_back({kNamed[i].name, &pictures[i], kNamed[i].ffmpegPixFmt});
      }
    }
    return named;
  }();
  return outputs;
}

const NamedOutput* FindNamedOutput(const std::string& name) {
  for (const NamedOutput& f : NamedOutputs()) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

const NamedOutput* FindNamedOutput(std::uint32_t compression, std::uint16_t bitCount) {
  Drkplay1OutputFormat picture{};
  if (drkplay1_output_format_find(compression, bitCount, &picture) != DRKPLAY1_OK) return nullptr;
  for (const NamedOutput& f : NamedOutputs()) {
    // Compares the codec's index, not the two arguments, so any pair the codec resolves to a
    // listed description is found.
    if (f.picture->index == picture.index) return &f;
  }
  return nullptr;
}

Drkplay1Layout FrameLayout(const Drkplay1OutputFormat& p, int width, int height) {
  Drkplay1Layout layout{};
  // Cleared again on failure, so that callers see no planes and zero bytes whatever the call left
  // behind.
  if (drkplay1_output_layout(&p, width, height, &layout) != DRKPLAY1_OK) layout = {};
  return layout;
}

std::size_t CodecFrameBytes(const NamedOutput& format, int width, int height) {
  return FrameLayout(format, width, height).bytes;
}

std::size_t RowBytes(const Drkplay1OutputFormat& p, int width) {
  return static_cast<std::size_t>(p.pixel_bytes) * static_cast<std::size_t>(width);
}

std::size_t DibRowBytes(const NamedOutput& format, int width) {
  // Adding 3 and clearing the low two bits rounds up: 5 pixels of 3 bytes make 15, stored as 16,
  // while 16 stays 16.
  return (RowBytes(*format.picture, width) + 3) & ~std::size_t{3};
}

void FlipFrame(const NamedOutput& format, int width, int height, std::uint8_t* frame) {
  const Drkplay1Layout layout = FrameLayout(format, width, height);
  for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
    FlipRows(frame + layout.planes[p].offset, layout.planes[p].stride, layout.planes[p].rows);
  }
}

}  // namespace drk::media
