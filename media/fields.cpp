// SPDX-License-Identifier: BSD-2-Clause
#include "media/fields.h"

#include <cstdint>
#include <numeric>

namespace drk::media {

// Converts field orders to and from text and works out aspect ratios as small whole-number
// fractions. A display aspect is parsed into a reduced Ratio, which PixelAspectFor combines with
// the picture size; DefaultPixelAspect needs the size alone. The functions share no state.
const char* FieldOrderName(FieldOrder order) {
  switch (order) {
    case FieldOrder::kProgressive:
      return "progressive";
    case FieldOrder::kTopFirst:
      return "tff";
    case FieldOrder::kBottomFirst:
      return "bff";
    case FieldOrder::kStacked:
      return "stacked";
    case FieldOrder::kUnknown:
      break;
  }
  return "unknown";
}

const char* FieldOrderText(FieldOrder order) {
  switch (order) {
    case FieldOrder::kProgressive:
      return "progressive";
    case FieldOrder::kTopFirst:
      return "interlaced, top field first";
    case FieldOrder::kBottomFirst:
      return "interlaced, bottom field first";
    case FieldOrder::kStacked:
      return "two fields stacked (Split3D)";
    case FieldOrder::kUnknown:
      break;
  }
  return "not known";
}

bool ParseFieldOrder(const std::string& text, FieldOrder* order) {
  if (text == "tff") {
    *order = FieldOrder::kTopFirst;
  } else if (text == "bff") {
    *order = FieldOrder::kBottomFirst;
  } else if (text == "progressive") {
    *order = FieldOrder::kProgressive;
  } else {
    // "stacked" and "unknown" end here too, although FieldOrderName produces them; *order stays
    // untouched.
    return false;
  }
  return true;
}

Ratio Reduced(std::int64_t num, std::int64_t den) {
  const std::int64_t g = std::gcd(num, den);
  // The divisor is 0 only when both terms are, which gives 1:1.
  if (g == 0) return {};
  num /= g;
  den /= g;
  // Kept within what containers store (16 bits in the smallest).
  while (num > 65535 || den > 65535) {
    // Halving rounds up so that a term of 1 never becomes 0; 100001:50000 becomes 50001:25000, a
    // close but inexact ratio.
    num = (num + 1) / 2;
    den = (den + 1) / 2;
    const std::int64_t h = std::gcd(num, den);
    num /= h;
    den /= h;
  }
  return {static_cast<int>(num), static_cast<int>(den)};
}

Ratio DefaultPixelAspect(int width, int height) {
  if (width == 704 || width == 720) {
    // 704 samples at 12:11 are as wide as 768 square pixels, and 768:576 is 4:3.
    if (height == 576) return {12, 11};
    if (height == 480 || height == 486) return {10, 11};
  }
  return {1, 1};
}

Ratio PixelAspectFor(Ratio display, int width, int height) {
  // Widened before multiplying so the products cannot overflow int. 4:3 at 720 x 576 gives
  // 2304:2160, reduced to 16:15.
  return Reduced(static_cast<std::int64_t>(display.num) * height,
                 static_cast<std::int64_t>(display.den) * width);
}

namespace {

// Digits only, at most 9 of them.
bool ParseCount(const std::string& text, std::int64_t* value) {
  if (text.empty() || text.size() > 9) return false;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

bool ParseDisplayAspect(const std::string& text, Ratio* display) {
  std::int64_t num = 0, den = 0;
  const std::size_t colon = text.find(':');
  const std::size_t point = text.find('.');
  // A colon takes precedence, so "1.5:1" fails in ParseCount on its point.
  if (colon != std::string::npos) {
    if (!ParseCount(text.substr(0, colon), &num) || !ParseCount(text.substr(colon + 1), &den)) {
      return false;
    }
  } else if (point != std::string::npos) {
    const std::string fraction = text.substr(point + 1);
    // Digits are required before the point but not after: "2." is 2:1, ".5" is refused. Six
    // decimals at most keep the scaled value within 64 bits.
    if (!ParseCount(text.substr(0, point), &num) || fraction.size() > 6 ||
        (!fraction.empty() && !ParseCount(fraction, &den))) {
      return false;
    }
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // Here den still holds the fraction's digits: "1.7778" becomes 17778 over 10000, reduced to
    // 8889:5000.
    num = num * scale + (fraction.empty() ? 0 : den);
    den = scale;
  } else if (!ParseCount(text, &num)) {
    return false;
  } else {
    den = 1;
  }
  // Past this check *display is written even when the shape test then returns false; 100:1 still
  // passes, 101:1 does not.
  if (num == 0 || den == 0) return false;
  *display = Reduced(num, den);
  // A display far outside any screen's shape is a mistake.
  return num <= 100 * den && den <= 100 * num;
}

}  // namespace drk::media
