// SPDX-License-Identifier: BSD-2-Clause
#include "media/scaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace drk::media {

// Scales frames with libswscale in the pixel format they already have, treating the two fields of
// a picture as separate pictures of half the height. Scaler::Open chooses the format and makes the
// context; Scaler::Scale turns both buffers into plane pointers and lets ScaleFields run the
// context once or twice. MakeFieldScaler and ScaleFields each ask ByFields, so they must be given
// the same fields, formats and heights, or the context would not fit the slices it receives. Scale
// may be called only after Open has returned true.
AVPixelFormat PixelFormatOf(const NamedOutput& format) {
  const Drkplay1OutputFormat& p = *format.picture;
  switch (p.family) {
    case DRKPLAY1_FAMILY_PACKED:
      return IsUyvy(p) ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    case DRKPLAY1_FAMILY_PLANAR:
      return p.chroma_step == 2 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV410P;
    case DRKPLAY1_FAMILY_RGB:
      switch (p.pixel_bytes) {
        case 2:
          return IsBitfields(p) ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB555LE;
        case 3:
          return AV_PIX_FMT_BGR24;
        default:
          return AV_PIX_FMT_BGR0;
      }
    case DRKPLAY1_FAMILY_PALETTE:
      // Palette indices cannot be blended: a value midway between two indices names an unrelated
      // colour.
      return AV_PIX_FMT_NONE;
  }
  return AV_PIX_FMT_NONE;
}

int FieldRowStep(const NamedOutput& format) {
  const Drkplay1OutputFormat& p = *format.picture;
  // One chroma row covers chroma_step picture rows and each field needs its own, hence twice the
  // step.
  return IsPlanar(p) ? 2 * p.chroma_step : 2;
}

void CodecPlanes(const NamedOutput& format, const std::uint8_t* frame, int width, int height,
                 bool topRowFirst, const std::uint8_t* planes[4], int strides[4]) {
  // Unused entries must be null, since ScaleFields takes null to mean that a plane is absent. If
  // the layout call fails, all four stay null.
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const Drkplay1OutputFormat& p = *format.picture;
  const Drkplay1Layout layout = FrameLayout(p, width, height);
  const int count = static_cast<int>(layout.plane_count);
  for (int i = 0; i < count; ++i) {
    // libswscale's plane i: luma, then U, then V.
    const int plane = i == 0 ? 0 : i == 1 ? UPlane(p) : VPlane(p);
    planes[i] = frame + layout.planes[plane].offset;
    strides[i] = static_cast<int>(layout.planes[plane].stride);
  }
  if (topRowFirst) return;
  for (int i = 0; i < count; ++i) {
    // A plane of 4 rows with stride 8 then starts at byte 24 and steps by -8. The row count is
    // taken by the codec's plane index although planes[i] is in Y, U, V order, which relies on U
    // and V having equally many rows.
    const std::int64_t rows = layout.planes[i].rows;
    planes[i] += (rows - 1) * strides[i];
    strides[i] = -strides[i];
  }
}

namespace {

int PlaneRows(AVPixelFormat format, int plane, int height) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr || (plane != 1 && plane != 2)) return height;
  // Negating around the shift rounds up, so an odd height keeps its last chroma row: for height 5
  // and shift 1, -5 >> 1 is -3, giving 3 rows.
  return -((-height) >> d->log2_chroma_h);
}

// Whether every plane of a picture in `format` splits into two fields of whole rows.
bool HalvesEvenly(AVPixelFormat format, int height) {
  // In 4:2:0 a height of 6 fails, because its 3 chroma rows cannot be shared evenly, while 8
  // passes with 4.
  for (int plane = 0; plane < 3; ++plane) {
    if (PlaneRows(format, plane, height) % 2 != 0) return false;
  }
  return true;
}

// Whether a picture of `fields` is scaled field by field: when it has two and each keeps whole
// rows of every plane on both sides (4:2:0 at a height that is a multiple of 4). Otherwise it is
// scaled whole, which stays inside its planes.
bool ByFields(FieldOrder fields, AVPixelFormat from, int fromHeight, AVPixelFormat to,
              int toHeight) {
  // Both sides must pass: 4:2:0 from 480 to 242 rows is scaled whole, as 242 rows have 121 chroma
  // rows.
  return HasFields(fields) && HalvesEvenly(from, fromHeight) && HalvesEvenly(to, toHeight);
}

// Plane `field` of two within a picture's plane of `rows` rows.
template <typename Byte>
Byte* FieldPlane(Byte* plane, int stride, int rows, FieldOrder fields, int field,
                 int* fieldStride) {
  // For 4 rows of stride 8, field 1 starts at byte 16 with stride 8 when stacked, and at byte 8
  // with stride 16 when interleaved. Negative strides work the same way, stepping backwards in
  // memory.
  if (fields == FieldOrder::kStacked) {
    *fieldStride = stride;
    return plane + static_cast<std::ptrdiff_t>(field) * (rows / 2) * stride;
  }
  *fieldStride = 2 * stride;
  return plane + static_cast<std::ptrdiff_t>(field) * stride;
}

}  // namespace

SwsContext* MakeFieldScaler(FieldOrder fields, int fromWidth, int fromHeight, AVPixelFormat from,
                            int toWidth, int toHeight, AVPixelFormat to, int flags) {
  const int parts = ByFields(fields, from, fromHeight, to, toHeight) ? 2 : 1;
  // The caller owns the context and releases it with sws_freeContext, as Scaler does in its
  // destructor.
  return sws_getContext(fromWidth, fromHeight / parts, from, toWidth, toHeight / parts, to, flags,
                        nullptr, nullptr, nullptr);
}

void ScaleFields(SwsContext* context, FieldOrder fields, AVPixelFormat from,
                 const std::uint8_t* const fromPlanes[4], const int fromStrides[4], int fromHeight,
                 AVPixelFormat to, std::uint8_t* const toPlanes[4], const int toStrides[4],
                 int toHeight) {
  if (!ByFields(fields, from, fromHeight, to, toHeight)) {
    sws_scale(context, fromPlanes, fromStrides, 0, fromHeight, toPlanes, toStrides);
    return;
  }
  // Each field goes to the same field of the target, so the field order is preserved. One context
  // serves both, each pass handing it a complete picture of half height.
  for (int field = 0; field < 2; ++field) {
    const std::uint8_t* src[4] = {};
    int srcStrides[4] = {};
    std::uint8_t* dst[4] = {};
    int dstStrides[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (fromPlanes[i] != nullptr) {
        src[i] = FieldPlane(fromPlanes[i], fromStrides[i], PlaneRows(from, i, fromHeight), fields,
                            field, &srcStrides[i]);
      }
      if (toPlanes[i] != nullptr) {
        dst[i] = FieldPlane(toPlanes[i], toStrides[i], PlaneRows(to, i, toHeight), fields, field,
                            &dstStrides[i]);
      }
    }
    sws_scale(context, src, srcStrides, 0, fromHeight / 2, dst, dstStrides);
  }
}

// `width` and `height` must not be 0, as both are divisors. From 640 x 480 to 320 x 160, 8 bits
// qualify with steps of 2 and 3, but 24 bits do not, since one step of 2 would need a height of
// 240. A larger width fails the remainder test.
bool CodecShrinksWhole(const NamedOutput& format, int streamWidth, int streamHeight, int width,
                       int height) {
  const Drkplay1OutputFormat& p = *format.picture;
  if (IsYuv(p) || p.compression != DRKPLAY1_BI_RGB) return false;
  if (IsEightBit(p)) return streamWidth % width == 0 && streamHeight % height == 0;
  if (streamWidth % width != 0) return false;
  const int step = streamWidth / width;
  return streamHeight == height * step;
}

bool CanScale(const NamedOutput& format) {
  return PixelFormatOf(format) != AV_PIX_FMT_NONE;
}

bool Scaler::Open(const NamedOutput& format, int fromWidth, int fromHeight, int toWidth,
                  int toHeight, FieldOrder fields) {
  fields_ = fields;
  // Only the address is kept, so `format` must outlive the scaler; the entries of NamedOutputs do.
  format_ = &format;
  fromWidth_ = fromWidth;
  fromHeight_ = fromHeight;
  toWidth_ = toWidth;
  toHeight_ = toHeight;
  const AVPixelFormat pixels = PixelFormatOf(format);
  if (pixels == AV_PIX_FMT_NONE) return false;
  context_ = MakeFieldScaler(fields, fromWidth, fromHeight, pixels, toWidth, toHeight, pixels,
                             SWS_BICUBIC);
  return context_ != nullptr;
}

void Scaler::Scale(const std::uint8_t* frame, bool topRowFirst, std::uint8_t* scaled) const {
  const std::uint8_t* from[4];
  int fromStrides[4];
  CodecPlanes(*format_, frame, fromWidth_, fromHeight_, topRowFirst, from, fromStrides);
  const std::uint8_t* to[4];
  int toStrides[4];
  CodecPlanes(*format_, scaled, toWidth_, toHeight_, true, to, toStrides);
  // CodecPlanes hands back const pointers for either use. Casting that away is valid here because
  // they point into `scaled`, which is writable.
  std::uint8_t* out[4] = {const_cast<std::uint8_t*>(to[0]), const_cast<std::uint8_t*>(to[1]),
                          const_cast<std::uint8_t*>(to[2]), nullptr};
  const AVPixelFormat pixels = PixelFormatOf(*format_);
  ScaleFields(context_, fields_, pixels, from, fromStrides, fromHeight_, pixels, out, toStrides,
              toHeight_);
}

Scaler::~Scaler() {
  // Accepts null, so a scaler that was never opened, or failed to open, can be destroyed.
  sws_freeContext(context_);
}

}  // namespace drk::media
