// SPDX-License-Identifier: BSD-2-Clause
// The converter table of the frame routine: for every OutputId the plain, Mmx-result and grey
// converters, called through one adapter per converter family.
#include "pipeline/convert_frame.h"

#include <iterator>

#include "convert/packed.h"
#include "convert/planar.h"
#include "convert/rgb.h"
#include "palette/palette.h"

namespace drk {
namespace {

// Each adapter gets the output's row too, for what the row says of the layout (the plane order).
using OutputConverter = void (*)(const Conversion& c, const OutputFormat& format);

// One call per frame into each family's own argument order.
template <PackedConverter F>
void ToPacked(const Conversion& c, const OutputFormat&) {
  F(c.origin, c.stride, c.picture, c.width, c.height);
}
template <RgbConverter F>
void ToRgb(const Conversion& c, const OutputFormat&) {
  F(c.picture, c.origin, c.width, c.height, c.stride, c.tables);
}
template <void (*F)(const ConversionTables*, const std::uint8_t*, std::uint8_t*, std::uint32_t,
                    std::uint32_t, std::ptrdiff_t)>
void ToRgb8(const Conversion& c, const OutputFormat&) {
  F(c.tables, c.picture, c.origin, c.width, c.height, c.stride);
}

// The planar converters write each plane forward from its start. Row r of the picture goes to
// origin + r * stride: with a positive stride the picture is read from its first row, with a
// negative one from its last row backward, so that the row placed lowest comes first.
struct PlanarPlacement {
  const std::uint8_t* source;
  std::ptrdiff_t sourceStride;
  std::uint8_t* destination;
  std::uint32_t stride;
};
PlanarPlacement PlacePlanar(const Conversion& c) {
  const std::ptrdiff_t rowPitch = 2 * static_cast<std::ptrdiff_t>(c.width);
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(c.height) - 1;
  if (c.stride > 0) return {c.picture, rowPitch, c.origin, static_cast<std::uint32_t>(c.stride)};
  return {c.picture + last * rowPitch, -rowPitch, c.origin + last * c.stride,
          static_cast<std::uint32_t>(-c.stride)};
}
template <Planar420Converter F>
void ToPlanar420(const Conversion& c, const OutputFormat& format) {
  const PlanarPlacement p = PlacePlanar(c);
  F(p.source, p.sourceStride, p.destination, p.stride, c.width, c.height,
    format.planeOrder == PlaneOrder::kYvu);
}
template <Yvu9Converter F>
void ToYvu9(const Conversion& c, const OutputFormat&) {
  const PlanarPlacement p = PlacePlanar(c);
  F(p.source, p.sourceStride, p.destination, p.stride, c.width, c.height);
}

// The converters of one output: plain, the Mmx results (taken with the MMX flag at widths that
// are a multiple of mmxWidthStep; an output whose Mmx results are its plain ones names its plain
// converter), and grey (chroma-disabled frames, one result whatever the flag).
struct ConverterRow {
  OutputId id;
  OutputConverter plain;
  OutputConverter mmx;
  std::uint32_t mmxWidthStep;
  OutputConverter grey;
};

// One row per OutputId, in its order.
constexpr ConverterRow kConverters[] = {
    {OutputId::kYuy2, ToPacked<Yuy2ToYuy2>, ToPacked<Yuy2ToYuy2>, 1, ToPacked<Yuy2ToYuy2Grey>},
    {OutputId::kUyvy, ToPacked<Yuy2ToUyvy>, ToPacked<Yuy2ToUyvy>, 1, ToPacked<Yuy2ToUyvyGrey>},
    {OutputId::kYvu9, ToYvu9<Yuy2ToYvu9>, ToYvu9<Yuy2ToYvu9Mmx>, 16, ToYvu9<Yuy2ToYvu9Grey>},
    {OutputId::kYv12, ToPlanar420<Yuy2ToPlanar420>, ToPlanar420<Yuy2ToPlanar420Mmx>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey>},
    {OutputId::kI420, ToPlanar420<Yuy2ToPlanar420>, ToPlanar420<Yuy2ToPlanar420Mmx>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey>},
    {OutputId::kIyuv, ToPlanar420<Yuy2ToPlanar420>, ToPlanar420<Yuy2ToPlanar420Mmx>, 8,
     ToPlanar420<Yuy2ToPlanar420Grey>},
    {OutputId::kRgb8, ToRgb8<Yuy2ToRgb8>, ToRgb8<Yuy2ToRgb8>, 1, ToRgb8<Yuy2ToRgb8Grey>},
    {OutputId::kRgb16, ToRgb<Yuy2ToRgb16>, ToRgb<Yuy2ToRgb16Mmx>, 1, ToRgb<Yuy2ToRgb16Grey>},
    {OutputId::kRgb24, ToRgb<Yuy2ToRgb24>, ToRgb<Yuy2ToRgb24Mmx>, 1, ToRgb<Yuy2ToRgb24Grey>},
    {OutputId::kRgb32, ToRgb<Yuy2ToRgb32>, ToRgb<Yuy2ToRgb32Mmx>, 1, ToRgb<Yuy2ToRgb32Grey>},
};
static_assert(std::size(kConverters) == kOutputIdCount, "one converter row per output");

constexpr bool ConvertersInIdOrder() {
  for (std::size_t i = 0; i < std::size(kConverters); ++i) {
    if (static_cast<std::size_t>(kConverters[i].id) != i) return false;
  }
  return true;
}
static_assert(ConvertersInIdOrder(), "converter rows follow the OutputId order");

const ConverterRow& ConverterOf(const OutputFormat& format) {
  return kConverters[static_cast<std::size_t>(format.id)];
}

}  // namespace

void ConvertPicture(const OutputFormat& format, const Conversion& c, bool grey, bool mmx) {
  const ConverterRow& converter = ConverterOf(format);
  OutputConverter convert = converter.plain;
  if (grey) {
    convert = converter.grey;
  } else if (mmx && c.width % converter.mmxWidthStep == 0) {
    convert = converter.mmx;
  }
  convert(c, format);
}

}  // namespace drk
