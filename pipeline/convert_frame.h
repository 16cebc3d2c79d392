// SPDX-License-Identifier: BSD-2-Clause
// The last step of a frame: the finished picture (packed YUY2 rows) into the output's own layout,
// through the converter of its output format. Adding a converter variant (a new output, or another
// form of one) is a row of the table in convert_frame.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/output_formats.h"

namespace drk {

// What a converter is handed: the finished picture (YUY2 rows of 2 x width bytes), where row r of
// the picture goes in the output's first plane (origin + r * stride, for every output), and the
// conversion tables.
struct Conversion {
  const std::uint8_t* picture;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t* origin;
  std::ptrdiff_t stride;
  const ConversionTables* tables;
};

// Converts with the output's grey form for chroma-disabled frames, else with its Mmx results when
// `mmx` is set and the width suits it, else with its plain form.
void ConvertPicture(const OutputFormat& format, const Conversion& c, bool grey, bool mmx);

}  // namespace drk
