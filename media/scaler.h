// SPDX-License-Identifier: BSD-2-Clause
// Scaling of decoded frames with libswscale, for output sizes the codec's own shrinking cannot
// give as the whole picture, larger ones included. A frame is scaled within its layout (the format
// stays the one the codec decoded to), with the bicubic filter ffmpeg's scale filter uses by
// default. A picture of two fields is scaled field by field, so that no row of one field is
// blended into the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/fields.h"
#include "media/pixels.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace drk::media {

// Whether the codec's shrinking (ICM_DECOMPRESS to a smaller BI_RGB bitmap) gives the whole
// picture at exactly `width` x `height`: 8 bits drop pixels by whole steps each way, 16, 24 and
// 32 bits average blocks by one whole step for both directions.
bool CodecShrinksWhole(const NamedOutput& format, int streamWidth, int streamHeight, int width,
                       int height);

// The bytes a buffer that libswscale reads or writes holds past its picture: its vector rows may
// run past the end of the last row of a narrow picture.
inline constexpr std::size_t kScalerPadding = 64;

// Whether libswscale can scale frames of `format` (everything but palette indices).
bool CanScale(const NamedOutput& format);
// libswscale's name of the layout of `format`; AV_PIX_FMT_NONE for palette indices.
AVPixelFormat PixelFormatOf(const NamedOutput& format);
// The rows a picture of two fields needs in `format` so that each field keeps whole chroma rows:
// 2, 4 for 4:2:0 and 8 for 4:1:0.
int FieldRowStep(const NamedOutput& format);

// A libswscale context from `fromWidth` x `fromHeight` in `from` to `toWidth` x `toHeight` in
// `to`, made for one field (half of each height) when `fields` has two; nullptr when libswscale
// refuses.
SwsContext* MakeFieldScaler(FieldOrder fields, int fromWidth, int fromHeight, AVPixelFormat from,
                            int toWidth, int toHeight, AVPixelFormat to, int flags);
// Runs a context of MakeFieldScaler over a picture: once, or once for each field (interleaved
// rows, or the two halves of stacked fields). A picture whose fields would not hold whole rows of
// every plane (4:2:0 at a height that is not a multiple of 4) is scaled whole, by both.
void ScaleFields(SwsContext* context, FieldOrder fields, AVPixelFormat from,
                 const std::uint8_t* const fromPlanes[4], const int fromStrides[4], int fromHeight,
                 AVPixelFormat to, std::uint8_t* const toPlanes[4], const int toStrides[4],
                 int toHeight);

// The planes of a frame in the codec's layout, as libswscale takes them: Y, U, V for the planar
// formats (the codec's plane order undone), one plane otherwise. With `topRowFirst` false each
// plane starts at its last row and steps back.
void CodecPlanes(const NamedOutput& format, const std::uint8_t* frame, int width, int height,
                 bool topRowFirst, const std::uint8_t* planes[4], int strides[4]);

class Scaler {
 public:
  // From `fromWidth` x `fromHeight` to `toWidth` x `toHeight`, field by field for pictures of
  // two fields; false when libswscale refuses.
  bool Open(const NamedOutput& format, int fromWidth, int fromHeight, int toWidth, int toHeight,
            FieldOrder fields = FieldOrder::kUnknown);
  // `frame` in the codec's layout, its top row first or (`topRowFirst` false) last; `scaled`
  // (CodecFrameBytes at the new size) receives the picture top row first.
  void Scale(const std::uint8_t* frame, bool topRowFirst, std::uint8_t* scaled) const;
  ~Scaler();

 private:
  const NamedOutput* format_ = nullptr;
  int fromWidth_ = 0;
  int fromHeight_ = 0;
  int toWidth_ = 0;
  int toHeight_ = 0;
  FieldOrder fields_ = FieldOrder::kUnknown;
  SwsContext* context_ = nullptr;
};

}  // namespace drk::media
