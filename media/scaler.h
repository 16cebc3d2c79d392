// Scaling of decoded frames with libswscale, for output sizes the codec's own shrinking cannot
// give as the whole picture. A frame is scaled within its layout (the format stays the one the
// codec decoded to), with the bicubic filter ffmpeg's scale filter uses by default.
#pragma once

#include <cstdint>
#include <memory>

#include "media/pixels.h"

struct SwsContext;

namespace drk::media {

// Whether the codec's shrinking (ICM_DECOMPRESS to a smaller BI_RGB bitmap) gives the whole
// picture at exactly `width` x `height`: 8 bits drop pixels by whole steps each way, 16, 24 and
// 32 bits average blocks by one whole step for both directions.
bool CodecShrinksWhole(const NamedOutput& format, int streamWidth, int streamHeight, int width,
                       int height);

// Whether libswscale can scale frames of `format` (everything but palette indices).
bool CanScale(const NamedOutput& format);

class Scaler {
 public:
  // From `fromWidth` x `fromHeight` to `toWidth` x `toHeight`; false when libswscale refuses.
  bool Open(const NamedOutput& format, int fromWidth, int fromHeight, int toWidth, int toHeight);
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
  SwsContext* context_ = nullptr;
};

}  // namespace drk::media
