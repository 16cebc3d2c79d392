// SPDX-License-Identifier: BSD-2-Clause
// Loads a photograph with libpng's simplified reader and turns it into a YUY2 picture.
#include "tests/support/photo_source.h"

#include <png.h>

#include <algorithm>
#include <random>
#include <string>

#ifndef DRK_PHOTO_DIR
#error "DRK_PHOTO_DIR must name the photographs' folder"
#endif

namespace drk::test {
namespace {

// Decodes a PNG to packed RGB, then scales it and converts it to YUY2 in one pass over the output.
// PhotoYuy2 takes the pixels and their real size from LoadRgb, reads them through a sampling
// lambda and stores each result through Clamp. The noise generator is seeded anew on each call, so
// no state passes between calls.
bool LoadRgb(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Must be set between the two libpng calls: it makes libpng convert to three bytes a pixel, and
  // PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

std::uint8_t Clamp(double v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

std::vector<std::uint8_t> PhotoYuy2(const char* name, int width, int height, int lumaNoise,
                                    std::uint32_t seed) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  if (!LoadRgb(std::string(DRK_PHOTO_DIR) + "/" + name, &w, &h, &rgb)) return {};
  std::mt19937 random(seed);
  // lumaNoise must not be negative, as the distribution needs its lower bound no higher than its
  // upper; 0 draws only zeros.
  std::uniform_int_distribution<int> noise(-lumaNoise, lumaNoise);
  auto sample = [&](int x, int y, int c) {
    // Bilinear, pixel centres aligned.
    const double sx = std::clamp((x + 0.5) * w / width - 0.5, 0.0, w - 1.0);
    // Halving 8 rows to 4, row 0 maps to 0.5 * 8 / 4 - 0.5 = 0.5, midway between source rows 0 and
    // 1.
    const double sy = std::clamp((y + 0.5) * h / height - 0.5, 0.0, h - 1.0);
    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    // On the last column or row the neighbour is the pixel itself, which keeps the index inside
    // the image.
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = sx - x0, fy = sy - y0;
    auto at = [&](int px, int py) { return rgb[(static_cast<std::size_t>(py) * w + px) * 3 + c]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
  };
  std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      double cb = 0, cr = 0;
      for (int k = 0; k < 2 && x + k < width; ++k) {
        const double r = sample(x + k, y, 0), g = sample(x + k, y, 1), b = sample(x + k, y, 2);
        const double luma = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
        out[(static_cast<std::size_t>(y) * width + x + k) * 2] = Clamp(luma + noise(random));
        cb += 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
        cr += 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
      }
      if (x + 1 < width) {
        out[(static_cast<std::size_t>(y) * width + x) * 2 + 1] = Clamp(cb / 2);
        out[(static_cast<std::size_t>(y) * width + x) * 2 + 3] = Clamp(cr / 2);
      } else {
        // The last pixel of an odd width has no partner: its sum is not halved, and the row has no
        // byte left for Cr.
        out[(static_cast<std::size_t>(y) * width + x) * 2 + 1] = Clamp(cb);
      }
    }
  }
  return out;
}

}  // namespace drk::test
