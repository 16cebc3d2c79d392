// SPDX-License-Identifier: BSD-2-Clause
// What the parts of drk1dec share: the element's instance record, its decoding state, the output
// formats it offers, and the routines each part gives the others.
#pragma once

#include <gst/video/video.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "gst/gstdrk1dec.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/pixels.h"

GST_DEBUG_CATEGORY_EXTERN(gst_drk1_dec_debug);

namespace drk::gst {

inline constexpr gint64 kFlagsNotGiven = -1;

using drk::media::kFourCCDrk1;
using drk::media::kFourCCYuy2;
using drk::media::SameFourCC;

// The largest picture a DRK1 frame holds.
inline constexpr int kMaxWidth = 1280;
inline constexpr int kMaxHeight = 1024;

// The codec's output pictures (its compression and bit count) the element offers, as GStreamer
// names them, in the order offered when downstream has no preference: the codec's own 4:2:2
// first. Their planes follow one another in the order GStreamer numbers them.
struct OutputChoice {
  GstVideoFormat video;
  std::uint32_t compression;
  std::uint16_t bitCount;
};
inline constexpr OutputChoice kOutputs[] = {
    {GST_VIDEO_FORMAT_YUY2, kFourCCYuy2, 16},
    {GST_VIDEO_FORMAT_UYVY, drk::media::kFourCCUyvy, 16},
    {GST_VIDEO_FORMAT_I420, drk::media::kFourCCI420, 12},
    {GST_VIDEO_FORMAT_YV12, drk::media::kFourCCYv12, 12},
    {GST_VIDEO_FORMAT_BGRx, DRKPLAY1_BI_RGB, 32},
    {GST_VIDEO_FORMAT_BGR, DRKPLAY1_BI_RGB, 24},
    {GST_VIDEO_FORMAT_RGB16, DRKPLAY1_BI_BITFIELDS, 16},
};

// Everything the element holds besides its GObject parts.
struct Decoding {
  Drkplay1Decoder* decoder = nullptr;  // the codec's, while the stream is decoded
  std::uint32_t handler = kFourCCDrk1;
  // From the caps: the size (0 until known) and the format record when upstream sent it.
  int width = 0;
  int height = 0;
  bool haveRecord = false;
  std::uint32_t recordXPels = 0;
  std::uint32_t recordYPels = 0;
  GstVideoCodecState* inputState = nullptr;

  bool begun = false;
  const drk::media::NamedOutput* format = nullptr;
  GstVideoFormat videoFormat = GST_VIDEO_FORMAT_UNKNOWN;
  gint fpsN = 0;
  gint fpsD = 1;
  // What the codec says of the first frame's split fields (kUnknown without split fields).
  drk::media::FieldOrder fields = drk::media::FieldOrder::kUnknown;
  Drkplay1Layout layout{};               // of codecFrame and picture
  std::vector<std::uint8_t> codecFrame;  // where the codec writes
  std::vector<std::uint8_t> picture;     // the last picture, top row first
  std::uint64_t frames = 0;              // decoded since the start
  // The end time of the latest frame since the last flush, to tell a stream that stops short of
  // the duration its container announces (a truncated file) from one that is complete.
  GstClockTime reachedEnd = GST_CLOCK_TIME_NONE;
  GstClockTime frameDuration = GST_CLOCK_TIME_NONE;
  bool failed = false;  // an error ended the stream already
};

// drk1dec_output.cpp: choosing the output format with downstream.

// The formats downstream takes for our size, in its order of preference; ours when it has none.
std::vector<const OutputChoice*> CandidateOutputs(GstDrk1Dec* self, int width, int height);
// Begins decompression into the first of `candidates` the codec accepts. False, with the reasons
// in `refused`, when it accepts none.
bool BeginOutput(GstDrk1Dec* self, const std::vector<const OutputChoice*>& candidates,
                 std::string* refused);
// The output state for the format begun (a reference the caller gives back).
GstVideoCodecState* SetOutputState(GstDrk1Dec* self);
// Begins decompression again when downstream now prefers another of the codec's formats. False,
// with the error posted, when the codec takes neither the new format nor the old one.
bool FollowDownstream(GstDrk1Dec* self);
// Copies a top-row-first picture in the codec's layout into the planes of a video frame.
void CopyToFrame(const Decoding& d, GstVideoFrame* frame);

// drk1dec_decode.cpp: the stream's format, the codec instance and the frames.

gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state);
GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame);
void StopDecoding(Decoding& d);
// At the end of the stream: a warning message when frames are missing before the end the
// container announces.
void CheckComplete(GstDrk1Dec* self);

}  // namespace drk::gst

struct _GstDrk1Dec {
  GstVideoDecoder parent;
  gint64 streamFlags;  // the property; kFlagsNotGiven when not set
  drk::gst::Decoding* d;
};
