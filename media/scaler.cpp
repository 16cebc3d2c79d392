#include "media/scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace drk::media {
namespace {

AVPixelFormat PixelFormatOf(const OutputFormat& format) {
  switch (format.layout) {
    case Layout::kPacked422:
      return format.uyvy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    case Layout::kPlanar420:
      return AV_PIX_FMT_YUV420P;
    case Layout::kPlanar410:
      return AV_PIX_FMT_YUV410P;
    case Layout::kRgb:
      switch (format.bitCount) {
        case 16:
          return format.compression == 3 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB555LE;
        case 24:
          return AV_PIX_FMT_BGR24;
        case 32:
          return AV_PIX_FMT_BGR0;
        default:
          return AV_PIX_FMT_NONE;
      }
  }
  return AV_PIX_FMT_NONE;
}

// The planes of a frame in the codec's layout, as libswscale takes them: Y, U, V for the planar
// formats (the codec's plane order undone), one plane otherwise. With `topRowFirst` false each
// plane starts at its last row and steps back.
void Planes(const OutputFormat& format, const std::uint8_t* frame, int width, int height,
            bool topRowFirst, const std::uint8_t* planes[4], int strides[4]) {
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  int count = 1;
  if (format.layout == Layout::kPlanar420 || format.layout == Layout::kPlanar410) {
    const std::size_t sub = format.layout == Layout::kPlanar420 ? 2 : 4;
    const std::size_t c = (w / sub) * (h / sub);
    const std::uint8_t* first = frame + w * h;
    planes[0] = frame;
    planes[1] = format.vFirst ? first + c : first;
    planes[2] = format.vFirst ? first : first + c;
    strides[0] = width;
    strides[1] = strides[2] = static_cast<int>(w / sub);
    count = 3;
  } else {
    planes[0] = frame;
    strides[0] = static_cast<int>(CodecFrameBytes(format, width, 1));
  }
  if (topRowFirst) return;
  for (int i = 0; i < count; ++i) {
    const std::size_t sub = i == 0 ? 1 : format.layout == Layout::kPlanar420 ? 2 : 4;
    const std::size_t rows = h / sub;
    planes[i] += (rows - 1) * static_cast<std::size_t>(strides[i]);
    strides[i] = -strides[i];
  }
}

}  // namespace

bool CodecShrinksWhole(const OutputFormat& format, int streamWidth, int streamHeight, int width,
                       int height) {
  if (format.layout != Layout::kRgb || format.compression != 0) return false;
  if (format.bitCount == 8) return streamWidth % width == 0 && streamHeight % height == 0;
  if (streamWidth % width != 0) return false;
  const int step = streamWidth / width;
  return streamHeight == height * step;
}

bool CanScale(const OutputFormat& format) {
  return PixelFormatOf(format) != AV_PIX_FMT_NONE;
}

bool Scaler::Open(const OutputFormat& format, int fromWidth, int fromHeight, int toWidth,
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
