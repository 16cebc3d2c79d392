// SPDX-License-Identifier: BSD-2-Clause
// How a decoded picture is scanned and shaped: its field order (which rows were taken first in
// time) and the shape of its pixels. Where the fields of a split-field frame land the codec says
// for each frame (drkplay1.h); frames without split fields say nothing about fields.
#pragma once

#include <cstdint>
#include <string>

namespace drk::media {

enum class FieldOrder : std::uint8_t {
  kUnknown,      // nothing tells: written untagged (progressive where a container must say)
  kProgressive,  // one picture taken at one time
  kTopFirst,     // interleaved fields, the top field (rows 0, 2, 4, ...) first in time
  kBottomFirst,  // interleaved fields, the bottom field (rows 1, 3, 5, ...) first in time
  kStacked,      // the two fields one above the other (Split3D): no rows of two fields interleave
};

// Whether rows of two fields interleave in the picture (kTopFirst, kBottomFirst).
inline bool Interlaced(FieldOrder order) {
  return order == FieldOrder::kTopFirst || order == FieldOrder::kBottomFirst;
}
// Whether the picture holds two fields to be scaled one by one (interleaved or stacked).
inline bool HasFields(FieldOrder order) {
  return Interlaced(order) || order == FieldOrder::kStacked;
}

// "tff", "bff", "progressive", "stacked", "unknown".
const char* FieldOrderName(FieldOrder order);
// Words for users: "top field first" ...
const char* FieldOrderText(FieldOrder order);
// --field-order: "tff", "bff" or "progressive".
bool ParseFieldOrder(const std::string& text, FieldOrder* order);

// A ratio of positive integers, in lowest terms.
struct Ratio {
  int num = 1;
  int den = 1;
  bool operator==(const Ratio& o) const { return num == o.num && den == o.den; }
};
Ratio Reduced(std::int64_t num, std::int64_t den);

// The pixel aspect of a capture of `width` x `height` as the analogue standards sample it: 704 or
// 720 samples a row at 576 rows (625-line) 12:11, at 480 or 486 rows (525-line) 10:11, both of a
// 4:3 picture of 704 samples; 768 x 576 and 640 x 480 square; any other size square.
Ratio DefaultPixelAspect(int width, int height);
// The pixel aspect that shows `width` x `height` at the display aspect `display`.
Ratio PixelAspectFor(Ratio display, int width, int height);
// --aspect: "4:3", "16:9", "W:H" or a decimal ratio ("1.7778"), of a display.
bool ParseDisplayAspect(const std::string& text, Ratio* display);

}  // namespace drk::media
