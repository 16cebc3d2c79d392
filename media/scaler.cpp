#include "media/scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace drk::media {
namespace {

AVPixelFormat PixelFormatOf(const NamedOutput& format) {
  const drk::OutputFormat& p = *format.picture;
  switch (p.family) {
    case OutputFamily::kPacked:
      return p.planeOrder == PlaneOrder::kUyvy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    case OutputFamily::kPlanar:
      return p.chromaStep == 2 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV410P;
    case OutputFamily::kRgb:
      switch (p.pixelBytes) {
        case 2:
          return p.compression == msg::kBiBitfields ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB555LE;
        case 3:
          return AV_PIX_FMT_BGR24;
        default:
          return AV_PIX_FMT_BGR0;
      }
    case OutputFamily::kEightBit:
      return AV_PIX_FMT_NONE;
  }
  return AV_PIX_FMT_NONE;
}

// The planes of a frame in the codec's layout, as libswscale takes them: Y, U, V for the planar
// formats (the codec's plane order undone), one plane otherwise. With `topRowFirst` false each
// plane starts at its last row and steps back.
void Planes(const NamedOutput& format, const std::uint8_t* frame, int width, int height,
            bool topRowFirst, const std::uint8_t* planes[4], int strides[4]) {
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const drk::OutputFormat& p = *format.picture;
  const std::int64_t stride = RowBytes(p, width);
  const int count = PlaneCount(p);
  for (int i = 0; i < count; ++i) {
    // libswscale's plane i: luma, then U, then V.
    const int plane = i == 0 ? 0 : i == 1 ? UPlane(p) : VPlane(p);
    planes[i] = frame + PlaneOffset(p, plane, stride, height);
    strides[i] = static_cast<int>(PlaneStride(p, plane, stride));
  }
  if (topRowFirst) return;
  for (int i = 0; i < count; ++i) {
    const std::int64_t rows = PlaneRows(p, i, height);
    planes[i] += (rows - 1) * strides[i];
    strides[i] = -strides[i];
  }
}

}  // namespace

bool CodecShrinksWhole(const NamedOutput& format, int streamWidth, int streamHeight, int width,
                       int height) {
  const drk::OutputFormat& p = *format.picture;
  if (IsYuvFamily(p.family) || p.compression != msg::kBiRgb) return false;
  if (p.family == OutputFamily::kEightBit)
    return streamWidth % width == 0 && streamHeight % height == 0;
  if (streamWidth % width != 0) return false;
  const int step = streamWidth / width;
  return streamHeight == height * step;
}

bool CanScale(const NamedOutput& format) {
  return PixelFormatOf(format) != AV_PIX_FMT_NONE;
}

bool Scaler::Open(const NamedOutput& format, int fromWidth, int fromHeight, int toWidth,
                  int toHeight) {
  format_ = &format;
  fromWidth_ = fromWidth;
  fromHeight_ = fromHeight;
  toWidth_ = toWidth;
  toHeight_ = toHeight;
  const AVPixelFormat pixels = PixelFormatOf(format);
  if (pixels == AV_PIX_FMT_NONE) return false;
  context_ = sws_getContext(fromWidth, fromHeight, pixels, toWidth, toHeight, pixels, SWS_BICUBIC,
                            nullptr, nullptr, nullptr);
  return context_ != nullptr;
}

void Scaler::Scale(const std::uint8_t* frame, bool topRowFirst, std::uint8_t* scaled) const {
  const std::uint8_t* from[4];
  int fromStrides[4];
  Planes(*format_, frame, fromWidth_, fromHeight_, topRowFirst, from, fromStrides);
  const std::uint8_t* to[4];
  int toStrides[4];
  Planes(*format_, scaled, toWidth_, toHeight_, true, to, toStrides);
  std::uint8_t* out[4] = {const_cast<std::uint8_t*>(to[0]), const_cast<std::uint8_t*>(to[1]),
                          const_cast<std::uint8_t*>(to[2]), nullptr};
  sws_scale(context_, from, fromStrides, 0, fromHeight_, out, toStrides);
}

Scaler::~Scaler() {
  sws_freeContext(context_);
}

}  // namespace drk::media
