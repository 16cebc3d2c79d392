// SPDX-License-Identifier: BSD-2-Clause
// --deinterlace: the frames of an interlaced picture made progressive with FFmpeg's bwdif filter
// (libavfilter), at the frame rate (one picture per frame) or at the field rate (one per field,
// twice the frames), and scaled afterwards when the output has another size. It stands between the
// frame loop and the container's sink: frames come in upright and in order, converted to bwdif's
// pixel format on the decoding threads; each frame is deinterlaced, with its neighbours, on a
// decoding thread too (with one of `threads` sets of filter graphs) and prepared for the
// container's sink there, and the pictures go on to the sink in order, the same bytes whatever
// the threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/fields.h"
#include "media/pixels.h"
#include "tools/drkplay/sinks.h"

namespace drk::tool {

enum class DeinterlaceRate : std::uint8_t { kNone, kFrame, kField };

// --deinterlace's value: "frame" (also what the bare option means) or "field".
bool ParseDeinterlaceRate(const std::string& text, DeinterlaceRate* rate);

struct DeinterlaceSettings {
  const media::NamedOutput* format = nullptr;  // the frames' layout as the codec writes them
  int width = 0;                               // of the decoded frames
  int height = 0;
  int outWidth = 0;  // of the pictures the sink takes
  int outHeight = 0;
  FieldOrder fields = FieldOrder::kTopFirst;  // kTopFirst or kBottomFirst
  DeinterlaceRate rate = DeinterlaceRate::kFrame;
  std::uint32_t frameRate = 25;  // of the input, as rate / scale
  std::uint32_t frameScale = 1;
  std::uint64_t firstNumber = 0;  // the number of the first frame (names PNG files)
  int threads = 1;                // frames deinterlaced at once: the decoding threads
};

// A sink that deinterlaces into `inner`, which is made for the output: outWidth x outHeight, the
// field rate for kField, progressive.
std::unique_ptr<FrameSink> MakeDeinterlacingSink(const DeinterlaceSettings& settings,
                                                 std::unique_ptr<FrameSink> inner);

}  // namespace drk::tool
