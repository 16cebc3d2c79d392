// The table of output formats and its lookups.
#include "formats/output_formats.h"

#include <iterator>

namespace drk {
namespace {

using msg::kBiBitfields;
using msg::kBiRgb;

using Id = OutputId;
using F = OutputFamily;
using R = RowOrder;
using P = PlaneOrder;
using M = MarkPixel;

// YUV rows first: their bit count is not looked at. BI_BITFIELDS rows behave as the BI_RGB row of
// their depth (the masks only change the 16-bit table).
// clang-format off
constexpr OutputFormat kOutputFormats[] = {
    // id         compression   bits family        px step planes      rows             mark          writer
    {Id::kYuy2,  kFourCCYuy2,  0,   F::kPacked,   2, 0,   P::kNone,   R::kAsBitmap,    M::kYuy2Luma, kOutputYuy2},
    {Id::kUyvy,  kFourCCUyvy,  0,   F::kPacked,   2, 0,   P::kNone,   R::kAsBitmap,    M::kUyvyLuma, kOutputUyvy},
    {Id::kYvu9,  kFourCCYvu9,  0,   F::kPlanar,   1, 4,   P::kVThenU, R::kTopRowFirst, M::kByte,     kOutputYuy2},
    {Id::kYv12,  kFourCCYv12,  0,   F::kPlanar,   1, 2,   P::kVThenU, R::kTopRowFirst, M::kByte,     kOutputYuy2},
    {Id::kI420,  kFourCCI420,  0,   F::kPlanar,   1, 2,   P::kUThenV, R::kTopRowFirst, M::kByte,     kOutputYuy2},
    {Id::kIyuv,  kFourCCIyuv,  0,   F::kPlanar,   1, 2,   P::kUThenV, R::kTopRowFirst, M::kByte,     kOutputYuy2},
    {Id::kRgb8,  kBiRgb,       8,   F::kEightBit, 1, 0,   P::kNone,   R::kAsBitmap,    M::kByte,     kOutputYuy2},
    {Id::kRgb16, kBiRgb,       16,  F::kRgb,      2, 0,   P::kNone,   R::kAsBitmap,    M::kRgb16,    kOutputRgb16},
    {Id::kRgb24, kBiRgb,       24,  F::kRgb,      3, 0,   P::kNone,   R::kAsBitmap,    M::kRgb24,    kOutputRgb24},
    {Id::kRgb32, kBiRgb,       32,  F::kRgb,      4, 0,   P::kNone,   R::kAsBitmap,    M::kRgb32,    kOutputRgb32},
    {Id::kRgb8,  kBiBitfields, 8,   F::kEightBit, 1, 0,   P::kNone,   R::kAsBitmap,    M::kByte,     kOutputYuy2},
    {Id::kRgb16, kBiBitfields, 16,  F::kRgb,      2, 0,   P::kNone,   R::kAsBitmap,    M::kRgb16,    kOutputRgb16},
    {Id::kRgb24, kBiBitfields, 24,  F::kRgb,      3, 0,   P::kNone,   R::kAsBitmap,    M::kRgb24,    kOutputRgb24},
    {Id::kRgb32, kBiBitfields, 32,  F::kRgb,      4, 0,   P::kNone,   R::kAsBitmap,    M::kRgb32,    kOutputRgb32},
};
// clang-format on

// Every row agrees with itself: YUV rows carry no bit count, RGB rows carry the bit count of their
// pixel size, planar rows have chroma planes, and only a planar output is laid out top row first.
constexpr bool RowsAreConsistent() {
  for (const OutputFormat& f : kOutputFormats) {
    const bool yuv = IsYuvFamily(f.family);
    if (yuv != (f.bitCount == 0)) return false;
    if (!yuv && f.bitCount != 8 * f.pixelBytes) return false;
    const bool planar = f.family == F::kPlanar;
    if (planar != (f.chromaStep != 0) || planar != (f.planeOrder != P::kNone)) return false;
    if (planar != (f.rowOrder == R::kTopRowFirst)) return false;
    if (static_cast<std::size_t>(f.id) >= kOutputIdCount) return false;
  }
  return true;
}
static_assert(RowsAreConsistent(), "an output format row contradicts itself");

}  // namespace

const OutputFormat* FindOutputFormat(DWORD compression, WORD bitCount) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.compression == compression && (f.bitCount == 0 || f.bitCount == bitCount)) return &f;
  }
  return nullptr;
}

const OutputFormat* FindOutputFormat(const BITMAPINFOHEADER* output) {
  return FindOutputFormat(output->biCompression, output->biBitCount);
}

bool IsOutputCompression(DWORD compression) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.compression == compression) return true;
  }
  return false;
}

bool IsYuvOutput(DWORD compression) {
  const OutputFormat* f = FindOutputFormat(compression, 0);
  return f != nullptr && IsYuvFamily(f->family);
}

OutputMode OutputModeFor(const BITMAPINFOHEADER* output) {
  const OutputFormat* f = FindOutputFormat(output);
  return f != nullptr ? f->writer : kOutputYuy2;
}

std::int64_t ChromaPlaneBytes(const OutputFormat& format, std::int64_t rows, std::int64_t stride) {
  if (format.chromaStep == 0) return 0;
  return 2 * (rows / format.chromaStep) * (stride / format.chromaStep);
}

MarkOutput MarkOutputOf(const OutputFormat* format, std::int32_t height) {
  if (format == nullptr) return {MarkPixel::kNone, false, height};
  return {format->mark, format->rowOrder == RowOrder::kTopRowFirst, height};
}

MarkOutput MarkOutputFor(DWORD compression, std::int32_t height, WORD bitCount) {
  return MarkOutputOf(FindOutputFormat(compression, bitCount), height);
}

}  // namespace drk
