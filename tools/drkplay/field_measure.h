// SPDX-License-Identifier: BSD-2-Clause
// The field order of a capture that does not say it (no split fields), measured from its
// pictures: libavfilter's idet over a bounded sample of frames decoded through the codec. Only
// 480-, 486- and 576-line pictures, the sizes of interlaced analogue video, are measured.
#pragma once

#include <cstdint>
#include <string>

#include "drkplay1/drkplay1.h"
#include "media/avi.h"
#include "media/fields.h"

namespace drk::tool {

// What idet found: its multi-frame verdicts over the frames sampled.
struct FieldMeasure {
  bool measured = false;     // a sample was decoded and looked at
  std::uint64_t frames = 0;  // frames idet judged
  std::uint64_t tff = 0;
  std::uint64_t bff = 0;
  std::uint64_t progressive = 0;
  // The order the evidence shows clearly: top or bottom field first in at least 12 frames and
  // 9 in 10 of those judged interlaced, and more interlaced than progressive ones; else kUnknown.
  media::FieldOrder order = media::FieldOrder::kUnknown;
  // "top field first in 58 of 64 frames sampled", for the note and info.
  std::string Evidence() const;
};

// Whether a picture of this height is measured.
bool MeasuresFields(int height);

// Decodes up to 64 frames of `avi` (four runs of 16 consecutive frames spread over the file)
// through the codec as `stream` describes it and judges them with idet. `measure.measured` is
// false when the size is not measured or nothing could be decoded.
FieldMeasure MeasureFieldOrder(const media::AviFile& avi, std::FILE* file,
                               const Drkplay1Stream& stream);

}  // namespace drk::tool
