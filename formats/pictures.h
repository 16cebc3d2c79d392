// SPDX-License-Identifier: BSD-2-Clause
// The output pictures the codec writes, described once for the codec and for the programs that use
// it (drkplay, the GStreamer element, the fuzz targets, the tests): per output its compression and
// bit count, its planes and their order, the chroma step, the bytes of each plane, and the one rule
// that says in which order a frame's rows come out.
//
// Header-only and constexpr: the codec's lookups, placement and converters read these rows, and
// the public interface hands them to programs (drkplay1.h's Drkplay1OutputFormat and layouts).
// Adding an output is a row here (and an OutputId), then its converter in the frame routine's
// converter table (pipeline/convert_frame.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "decode/frame_header.h"
#include "formats/fourcc.h"

namespace drk {

// What kind of picture an output holds.
enum class OutputFamily : std::uint8_t {
  kPacked,    // 4:2:2 pairs (YUY2, UYVY)
  kPlanar,    // a luma plane and two chroma planes (YV12, I420, IYUV, YVU9)
  kRgb,       // 16, 24 or 32 bits per pixel (BI_RGB, BI_BITFIELDS)
  kEightBit,  // palette indices (BI_RGB, BI_BITFIELDS at 8 bits)
};

// The planes of an output and the order of what they hold.
enum class PlaneOrder : std::uint8_t {
  kYuyv,    // one plane of pairs Y0 U Y1 V
  kUyvy,    // one plane of pairs U Y0 V Y1
  kPixels,  // one plane of whole pixels: RGB words, or palette indices
  kYvu,     // a luma plane, then V, then U
  kYuv,     // a luma plane, then U, then V
};

// Where the rows of an output go.
enum class RowOrder : std::uint8_t {
  kAsBitmap,     // as a device-independent bitmap places them: bottom-up unless biHeight < 0
  kTopRowFirst,  // top row first from the start of the first plane, whatever biHeight says
};

// One output as the frame routine's converter table names it; outputs that share a converter
// (BI_RGB and BI_BITFIELDS of one depth) share an identifier.
enum class OutputId : std::uint8_t {
  kYuy2,
  kUyvy,
  kYvu9,
  kYv12,
  kI420,
  kIyuv,
  kRgb8,
  kRgb16,
  kRgb24,
  kRgb32,
};
inline constexpr std::size_t kOutputIdCount = 10;

struct OutputFormat {
  OutputId id;
  std::uint32_t compression;  // the output's biCompression, compared exactly
  std::uint16_t bitCount;     // bits per pixel of the whole picture, as a header states it; a
                              // YUV output is found whatever bit count its header states
  OutputFamily family;
  std::uint8_t pixelBytes;  // bytes of one pixel of the first (or only) plane
  std::uint8_t chromaStep;  // planar: pixels per chroma sample in each direction; 0 otherwise
  PlaneOrder planeOrder;
  RowOrder rowOrder;
};

// BI_BITFIELDS rows behave as the BI_RGB row of their depth (the masks only change the 16-bit
// table). The fuzz targets' inputs pick outputs by their place in this table (their corpus and
// regressions depend on it): new rows go at the end.
// clang-format off
inline constexpr OutputFormat kOutputFormats[] = {
    // id                compression         bits family                   px step planes                rows
    {OutputId::kRgb8,  msg::kBiRgb,       8,  OutputFamily::kEightBit, 1, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb16, msg::kBiRgb,       16, OutputFamily::kRgb,      2, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb24, msg::kBiRgb,       24, OutputFamily::kRgb,      3, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb32, msg::kBiRgb,       32, OutputFamily::kRgb,      4, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb16, msg::kBiBitfields, 16, OutputFamily::kRgb,      2, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb32, msg::kBiBitfields, 32, OutputFamily::kRgb,      4, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kYuy2,  kFourCCYuy2,       16, OutputFamily::kPacked,   2, 0, PlaneOrder::kYuyv,   RowOrder::kAsBitmap},
    {OutputId::kUyvy,  kFourCCUyvy,       16, OutputFamily::kPacked,   2, 0, PlaneOrder::kUyvy,   RowOrder::kAsBitmap},
    {OutputId::kYvu9,  kFourCCYvu9,       9,  OutputFamily::kPlanar,   1, 4, PlaneOrder::kYvu,    RowOrder::kTopRowFirst},
    {OutputId::kYv12,  kFourCCYv12,       12, OutputFamily::kPlanar,   1, 2, PlaneOrder::kYvu,    RowOrder::kTopRowFirst},
    {OutputId::kI420,  kFourCCI420,       12, OutputFamily::kPlanar,   1, 2, PlaneOrder::kYuv,    RowOrder::kTopRowFirst},
    {OutputId::kIyuv,  kFourCCIyuv,       12, OutputFamily::kPlanar,   1, 2, PlaneOrder::kYuv,    RowOrder::kTopRowFirst},
    {OutputId::kRgb8,  msg::kBiBitfields, 8,  OutputFamily::kEightBit, 1, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
    {OutputId::kRgb24, msg::kBiBitfields, 24, OutputFamily::kRgb,      3, 0, PlaneOrder::kPixels, RowOrder::kAsBitmap},
};
// clang-format on

constexpr bool IsYuvFamily(OutputFamily family) {
  return family == OutputFamily::kPacked || family == OutputFamily::kPlanar;
}

// The row of an output (by compression, and by bit count for BI_RGB and BI_BITFIELDS), or nullptr
// when the codec does not write it.
constexpr const OutputFormat* FindOutputFormat(std::uint32_t compression, std::uint16_t bitCount) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.compression == compression && (IsYuvFamily(f.family) || f.bitCount == bitCount)) {
      return &f;
    }
  }
  return nullptr;
}

// True when some row has this compression (the bit count aside).
constexpr bool IsOutputCompression(std::uint32_t compression) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.compression == compression) return true;
  }
  return false;
}

// True when the compression is one of the YUV outputs (packed or planar).
constexpr bool IsYuvOutput(std::uint32_t compression) {
  const OutputFormat* f = FindOutputFormat(compression, 0);
  return f != nullptr && IsYuvFamily(f->family);
}

// |value| in 64 bits: the rows of a bitmap whatever way it counts them (a top-down bitmap's height
// is negative).
constexpr std::int64_t Magnitude(std::int64_t value) {
  return value < 0 ? -value : value;
}

// The planes of a picture. Plane 0 is the luma plane of a planar output (the only plane of the
// others), with rows of `stride` bytes; the chroma planes that follow it have stride / step bytes
// a row and rows / step rows, one right after the other.
constexpr int PlaneCount(const OutputFormat& f) {
  return f.family == OutputFamily::kPlanar ? 3 : 1;
}
// Bytes of one row of the first plane at `width` pixels, without padding.
constexpr std::int64_t RowBytes(const OutputFormat& f, std::int64_t width) {
  return f.pixelBytes * width;
}
// A plane the output does not have (a chroma plane of a one-plane output) has no bytes.
constexpr std::int64_t PlaneStride(const OutputFormat& f, int plane, std::int64_t stride) {
  if (plane == 0) return stride;
  return f.chromaStep == 0 ? 0 : stride / f.chromaStep;
}
constexpr std::int64_t PlaneRows(const OutputFormat& f, int plane, std::int64_t rows) {
  if (plane == 0) return rows;
  return f.chromaStep == 0 ? 0 : rows / f.chromaStep;
}
constexpr std::int64_t PlaneBytes(const OutputFormat& f, int plane, std::int64_t stride,
                                  std::int64_t rows) {
  return PlaneStride(f, plane, stride) * PlaneRows(f, plane, rows);
}
// Where plane `plane` starts: the bytes of the planes before it.
constexpr std::int64_t PlaneOffset(const OutputFormat& f, int plane, std::int64_t stride,
                                   std::int64_t rows) {
  std::int64_t offset = 0;
  for (int p = 0; p < plane; ++p) offset += PlaneBytes(f, p, stride, rows);
  return offset;
}
// Bytes of the chroma planes that follow the first plane (0 unless planar).
constexpr std::int64_t ChromaPlaneBytes(const OutputFormat& f, std::int64_t stride,
                                        std::int64_t rows) {
  return PlaneOffset(f, PlaneCount(f), stride, rows) - PlaneBytes(f, 0, stride, rows);
}
// Bytes of the whole picture: every plane.
constexpr std::int64_t PictureBytes(const OutputFormat& f, std::int64_t stride, std::int64_t rows) {
  return PlaneOffset(f, PlaneCount(f), stride, rows);
}
// The planes that hold U and V (planar outputs only).
constexpr int UPlane(const OutputFormat& f) {
  return f.planeOrder == PlaneOrder::kYvu ? 2 : 1;
}
constexpr int VPlane(const OutputFormat& f) {
  return f.planeOrder == PlaneOrder::kYvu ? 1 : 2;
}

// Every row agrees with itself: the bit count is the bits of the picture's planes, planar rows and
// only they have chroma planes and are laid out top row first, and the planes fit the family.
constexpr bool RowsAreConsistent() {
  for (const OutputFormat& f : kOutputFormats) {
    const bool planar = f.family == OutputFamily::kPlanar;
    if (planar != (f.chromaStep != 0)) return false;
    if (planar != (f.planeOrder == PlaneOrder::kYvu || f.planeOrder == PlaneOrder::kYuv))
      return false;
    if ((f.family == OutputFamily::kPacked) !=
        (f.planeOrder == PlaneOrder::kYuyv || f.planeOrder == PlaneOrder::kUyvy)) {
      return false;
    }
    if (planar != (f.rowOrder == RowOrder::kTopRowFirst)) return false;
    const int step2 = planar ? f.chromaStep * f.chromaStep : 1;
    const int chromaBits = planar ? 2 * 8 / step2 : 0;
    if (f.bitCount != 8 * f.pixelBytes + chromaBits) return false;
    if (static_cast<std::size_t>(f.id) >= kOutputIdCount) return false;
  }
  return true;
}
static_assert(RowsAreConsistent(), "an output format row contradicts itself");

// The two inputs. The frame routine takes every input that is not YUY2 as DRK1.
enum class InputKind : std::uint8_t { kDrk1, kYuy2 };

constexpr InputKind InputKindOf(std::uint32_t compression) {
  return SameFourCC(compression, kFourCCYuy2) ? InputKind::kYuy2 : InputKind::kDrk1;
}

// The row-order rule. A frame's payload is a row sequence, its first row first; a sequence places
// it in the output's rows counted from where the placement starts (the start of the bitmap, or for
// the extended sequence its bottom row). The payload's rows run forward from there unless turned:
// - the MicrosoftYUY2 setting turns the rows of a YUY2 stream in an output laid out as a bitmap
//   (TurnsYuy2Rows; the ordinary sequence's beginning decides it, and frames of both sequences
//   follow that decision);
// - a coded frame's first row goes last unless the stream keeps its rows in decode order;
// - an output laid out top row first takes the opposite order of a bitmap.
constexpr bool TurnsYuy2Rows(const OutputFormat& output, InputKind input, bool microsoftYuy2) {
  return microsoftYuy2 && input == InputKind::kYuy2 && output.rowOrder == RowOrder::kAsBitmap;
}

constexpr bool PayloadRowsForward(const OutputFormat& output, bool codedFrame,
                                  std::uint32_t streamFlags, bool yuy2RowsTurned) {
  bool forward = !yuy2RowsTurned;
  if (codedFrame && (streamFlags & StreamFlag::RowsInDecodeOrder) == 0) forward = !forward;
  if (output.rowOrder == RowOrder::kTopRowFirst) forward = !forward;
  return forward;
}

// Whether a payload's first row is the picture's top row. A DRK1 stream is upright when a player
// that asks for RGB (a bottom-up bitmap of positive height) shows it upright: its coded frames then
// hold the picture top row first unless the stream keeps its rows in decode order, and its other
// payloads bottom row first. A YUY2 stream holds its rows top row first, as YUY2 bitmaps do.
constexpr bool PayloadStartsAtTop(InputKind input, bool codedFrame, std::uint32_t streamFlags) {
  return input == InputKind::kYuy2 ||
         (codedFrame && (streamFlags & StreamFlag::RowsInDecodeOrder) == 0);
}

// The whole rule for a frame written by the ordinary sequence: whether the codec leaves the
// picture's top row at the start of the output's first plane.
constexpr bool TopRowAtStart(const OutputFormat& output, InputKind input, bool codedFrame,
                             std::uint32_t streamFlags, bool microsoftYuy2) {
  const bool forward = PayloadRowsForward(output, codedFrame, streamFlags,
                                          TurnsYuy2Rows(output, input, microsoftYuy2));
  return forward == PayloadStartsAtTop(input, codedFrame, streamFlags);
}

}  // namespace drk
