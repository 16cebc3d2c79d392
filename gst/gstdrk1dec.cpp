// drk1dec: DRK1 and packed YUY2 video through libdrkplay1.so's DriverProc.
//
// Input: what avidemux emits for a DRK1 stream (video/x-avi-unknown with the FourCC, no size: the
// size comes from the first frame's header) or for a YUY2 stream (video/x-raw, YUY2). The stream
// flags of a DRK1 stream live in its format record (biXPelsPerMeter, biYPelsPerMeter), which the
// demuxers drop; they are taken from a codec_data buffer holding the record when upstream gives
// one, else from the stream-flags property, else from the first frame (coded frames 0x800000,
// packed 4:1:1 frames 0x4; the row-order and mirror bits cannot be seen in a frame and stay clear).
//
// Output: the first format, in downstream's order of preference, that the codec accepts among
// YUY2, UYVY, I420, YV12, BGRx, BGR and RGB16, always top row first (the codec's row order for each
// frame, format and stream is undone as drkplay convert undoes it, so both give the same bytes).
#include "gst/gstdrk1dec.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "tools/drkplay/avi.h"
#include "tools/drkplay/codec_host.h"
#include "tools/drkplay/pixels.h"

GST_DEBUG_CATEGORY_STATIC(gst_drk1_dec_debug);
#define GST_CAT_DEFAULT gst_drk1_dec_debug

namespace {

using drk::tool::CodecHost;
using drk::tool::FormatRecord;
using drk::tool::Layout;
using drk::tool::OutputFormat;

constexpr std::uint32_t kDrk1 = drk::tool::FourCC('D', 'R', 'K', '1');
constexpr std::uint32_t kYuy2 = drk::tool::FourCC('Y', 'U', 'Y', '2');
constexpr gint64 kFlagsFromFrames = -1;

// The codec's output formats as GStreamer names them, in the order offered when downstream has no
// preference: the codec's own 4:2:2 first.
struct OutputChoice {
  GstVideoFormat video;
  const char* drkplayName;  // in drkplay's table of output formats
};
constexpr OutputChoice kOutputs[] = {
    {GST_VIDEO_FORMAT_YUY2, "yuy2"},    {GST_VIDEO_FORMAT_UYVY, "uyvy"},
    {GST_VIDEO_FORMAT_I420, "i420"},    {GST_VIDEO_FORMAT_YV12, "yv12"},
    {GST_VIDEO_FORMAT_BGRx, "rgb32"},   {GST_VIDEO_FORMAT_BGR, "rgb24"},
    {GST_VIDEO_FORMAT_RGB16, "rgb565"},
};

#define DRK1_SRC_FORMATS "{ YUY2, UYVY, I420, YV12, BGRx, BGR, RGB16 }"

// 0x314B5244 is DRK1 and 0x316B7264 drk1, as avidemux gives the FourCC of a stream it has no
// caps for.
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-avi-unknown, fourcc = (int) { 827019844, 829125220 }; "
                    "video/x-raw, format = (string) YUY2, width = (int) [ 1, 1280 ], "
                    "height = (int) [ 1, 1024 ]"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(DRK1_SRC_FORMATS)));

enum { PROP_0, PROP_STREAM_FLAGS };

// Everything the element holds besides its GObject parts.
struct Decoding {
  std::unique_ptr<CodecHost> codec;
  std::uint32_t handler = kDrk1;
  // From the caps: the size (0 until known) and the format record when upstream sent it.
  int width = 0;
  int height = 0;
  bool haveRecord = false;
  std::uint32_t recordXPels = 0;
  std::uint32_t recordYPels = 0;
  GstVideoCodecState* inputState = nullptr;

  bool begun = false;
  FormatRecord input;
  FormatRecord output;
  const OutputFormat* format = nullptr;
  GstVideoFormat videoFormat = GST_VIDEO_FORMAT_UNKNOWN;
  gint fpsN = 0;
  gint fpsD = 1;
  bool rowsInDecodeOrder = false;
  std::vector<std::uint8_t> codecFrame;  // where the codec writes
  std::vector<std::uint8_t> picture;     // the last picture, top row first
  std::uint64_t frames = 0;              // decoded since the start
  // The end time of the latest frame since the last flush, to tell a stream that stops short of
  // the duration its container announces (a truncated file) from one that is complete.
  GstClockTime reachedEnd = GST_CLOCK_TIME_NONE;
  GstClockTime frameDuration = GST_CLOCK_TIME_NONE;
  bool failed = false;  // an error ended the stream already
};

}  // namespace

struct _GstDrk1Dec {
  GstVideoDecoder parent;
  gint64 streamFlags;  // the property; kFlagsFromFrames when not set
  Decoding* d;
};

G_DEFINE_TYPE(GstDrk1Dec, gst_drk1_dec, GST_TYPE_VIDEO_DECODER)

namespace {

void MakeOutputRecord(const OutputFormat& format, int width, int height, FormatRecord* record) {
  *record = FormatRecord{};
  drkabi::BITMAPINFOHEADER& h = record->header;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = format.bitCount;
  h.biCompression = format.compression;
  h.biSizeImage = static_cast<std::uint32_t>(drk::tool::CodecFrameBytes(format, width, height));
  if (format.compression == 3) {
    const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(record->extra, masks, sizeof masks);
  }
}

// A FourCC with its letters in upper case (the codec compares input FourCCs case-blind).
std::uint32_t UpperFourCC(std::uint32_t code) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t c = code >> shift & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << shift;
  }
  return out;
}

// The stream flags the frames show when the stream does not say: the codec needs 0x800000 to
// decode coded frames and 0x4 for packed 4:1:1 ones.
std::uint32_t FlagsFromFrame(const std::uint8_t* data, std::size_t size) {
  drk::FrameHeader header{};
  if (!drk::ReadFrameHeader(data, size, &header)) return 0;
  switch (drk::ModeInfoFor(drk::Mode(header.flags)).payload) {
    case drk::PayloadKind::Coded:
      return drk::StreamFlag::CodedFrames;
    case drk::PayloadKind::Packed411:
      return drk::StreamFlag::IntermediateBuffer;
    default:
      return 0;
  }
}

// The formats downstream takes for our size, in its order of preference; ours when it has none.
std::vector<const OutputChoice*> CandidateOutputs(GstDrk1Dec* self, int width, int height) {
  std::vector<const OutputChoice*> order;
  GstCaps* allowed = gst_pad_get_allowed_caps(GST_VIDEO_DECODER_SRC_PAD(self));
  auto accepts = [&](const OutputChoice& choice) {
    if (allowed == nullptr || gst_caps_is_any(allowed)) return true;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                        gst_video_format_to_string(choice.video), "width",
                                        G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    const bool ok = gst_caps_can_intersect(allowed, caps);
    gst_caps_unref(caps);
    return ok;
  };
  auto add = [&](GstVideoFormat video) {
    for (const OutputChoice& choice : kOutputs) {
      if (choice.video != video) continue;
      for (const OutputChoice* seen : order) {
        if (seen == &choice) return;
      }
      if (accepts(choice)) order.push_back(&choice);
    }
  };
  if (allowed != nullptr && !gst_caps_is_any(allowed)) {
    for (guint i = 0; i < gst_caps_get_size(allowed); ++i) {
      const GValue* value = gst_structure_get_value(gst_caps_get_structure(allowed, i), "format");
      if (value == nullptr) continue;
      if (G_VALUE_HOLDS_STRING(value)) {
        add(gst_video_format_from_string(g_value_get_string(value)));
      } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint k = 0; k < gst_value_list_get_size(value); ++k) {
          const GValue* item = gst_value_list_get_value(value, k);
          if (G_VALUE_HOLDS_STRING(item))
            add(gst_video_format_from_string(g_value_get_string(item)));
        }
      }
    }
  } else {
    for (const OutputChoice& choice : kOutputs) add(choice.video);
  }
  if (allowed != nullptr) gst_caps_unref(allowed);
  return order;
}

// Begins decompression into the first of `candidates` the codec accepts. False, with the reasons
// in `refused`, when it accepts none.
bool BeginOutput(GstDrk1Dec* self, const std::vector<const OutputChoice*>& candidates,
                 std::string* refused) {
  Decoding& d = *self->d;
  for (const OutputChoice* choice : candidates) {
    const OutputFormat* format = drk::tool::FindOutputFormat(choice->drkplayName);
    if (format == nullptr) continue;
    // Planes of half the picture need an even size.
    if (format->layout == Layout::kPlanar420 && (d.width % 2 != 0 || d.height % 2 != 0)) continue;
    MakeOutputRecord(*format, d.width, d.height, &d.output);
    long result = d.codec->Query(&d.input, &d.output);
    if (result == drk::msg::kIcErrOk) result = d.codec->Begin(&d.input, &d.output);
    if (result != drk::msg::kIcErrOk) {
      *refused += std::string(refused->empty() ? "" : ", ") + format->name + ": " +
                  drk::tool::IcmResultText(result);
      continue;
    }
    d.format = format;
    d.videoFormat = choice->video;
    d.begun = true;
    d.codecFrame.assign(drk::tool::CodecFrameBytes(*d.format, d.width, d.height), 0);
    d.picture.assign(d.codecFrame.size(), 0);
    return true;
  }
  return false;
}

// The output state for the format begun, with the frame rate of the input caps or, where they
// have none (avidemux gives none for DRK1), the one the frames' durations show.
GstVideoCodecState* SetOutputState(GstDrk1Dec* self) {
  Decoding& d = *self->d;
  GstVideoCodecState* state = gst_video_decoder_set_output_state(
      GST_VIDEO_DECODER(self), d.videoFormat, static_cast<guint>(d.width),
      static_cast<guint>(d.height), d.inputState);
  if (GST_VIDEO_INFO_FPS_N(&state->info) == 0 && d.fpsN > 0) {
    GST_VIDEO_INFO_FPS_N(&state->info) = d.fpsN;
    GST_VIDEO_INFO_FPS_D(&state->info) = d.fpsD;
  }
  return state;
}

// Opens the codec, settles the stream format (the size and flags from the first frame where the
// caps lack them), picks the output and begins decompression.
bool StartDecoding(GstDrk1Dec* self, const std::uint8_t* first, std::size_t firstSize,
                   GstVideoCodecFrame* frame) {
  Decoding& d = *self->d;
  const bool drk1 = d.handler == kDrk1;
  if (drk1 && (d.width == 0 || d.height == 0)) {
    drk::FrameHeader header{};
    if (!drk::ReadFrameHeader(first, firstSize, &header) ||
        !drk::IsValidFrameHeader(header, drk::kMaxFrameWidth, drk::kMaxFrameHeight)) {
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The DRK1 stream's picture size is not known."),
                        ("the caps give no size and the first frame has no valid header"));
      return false;
    }
    d.width = header.width;
    d.height = header.height;
  }

  GST_OBJECT_LOCK(self);
  const gint64 property = self->streamFlags;
  GST_OBJECT_UNLOCK(self);
  std::uint32_t xPels = 0;
  std::uint32_t yPels = 0;
  if (d.haveRecord) {
    xPels = d.recordXPels;
    yPels = d.recordYPels;
  } else if (property != kFlagsFromFrames) {
    xPels = static_cast<std::uint32_t>(property);
  } else if (drk1) {
    xPels = FlagsFromFrame(first, firstSize);
    GST_INFO_OBJECT(self, "no stream flags given: 0x%x from the first frame", xPels);
  }
  d.rowsInDecodeOrder = drk1 && (xPels & drk::StreamFlag::RowsInDecodeOrder) != 0;

  if (!d.codec) d.codec = std::make_unique<CodecHost>();
  std::string error;
  if (!d.codec->Open(d.handler, &error)) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot open the DRK1 decompressor."),
                      ("%s", error.c_str()));
    d.codec.reset();
    return false;
  }
  d.input = FormatRecord{};
  drkabi::BITMAPINFOHEADER& in = d.input.header;
  in.biSize = 40;
  in.biWidth = d.width;
  in.biHeight = d.height;
  in.biPlanes = 1;
  in.biBitCount = 16;
  in.biCompression = d.handler;
  in.biSizeImage = static_cast<std::uint32_t>(2 * d.width * d.height);
  in.biXPelsPerMeter = static_cast<std::int32_t>(xPels);
  in.biYPelsPerMeter = static_cast<std::int32_t>(yPels);

  std::string refused;
  if (!BeginOutput(self, CandidateOutputs(self, d.width, d.height), &refused)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("No output format that both the codec and downstream accept."),
                      ("refused by the codec: %s", refused.empty() ? "none" : refused.c_str()));
    return false;
  }
  d.fpsN = 0;
  d.fpsD = 1;
  if (GST_CLOCK_TIME_IS_VALID(frame->duration)) {
    gst_video_guess_framerate(frame->duration, &d.fpsN, &d.fpsD);
  }
  GstVideoCodecState* state = SetOutputState(self);
  gst_video_codec_state_unref(state);
  GST_INFO_OBJECT(self, "decoding %dx%d %s to %s, stream flags 0x%x", d.width, d.height,
                  d.handler == kDrk1 ? "DRK1" : "YUY2", d.format->name, xPels);
  if (!gst_video_decoder_negotiate(GST_VIDEO_DECODER(self))) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream refuses the output format."),
                      ("%s", gst_video_format_to_string(d.videoFormat)));
    return false;
  }
  return true;
}

void StopDecoding(Decoding& d) {
  if (d.codec) {
    if (d.begun) d.codec->End();
    d.codec->Close();
  }
  d.begun = false;
  d.format = nullptr;
}

// Copies a top-row-first picture in the codec's layout into the planes of a video frame.
void CopyToFrame(const Decoding& d, GstVideoFrame* frame) {
  struct Plane {
    std::size_t rowBytes;
    int rows;
  };
  const std::size_t w = static_cast<std::size_t>(d.width);
  std::vector<Plane> planes;
  switch (d.format->layout) {
    case Layout::kPacked422:
      planes = {{2 * w, d.height}};
      break;
    case Layout::kRgb:
      planes = {{d.format->bitCount / 8u * w, d.height}};
      break;
    case Layout::kPlanar420:
      planes = {{w, d.height}, {w / 2, d.height / 2}, {w / 2, d.height / 2}};
      break;
    case Layout::kPlanar410:
      planes = {{w, d.height}, {w / 4, d.height / 4}, {w / 4, d.height / 4}};
      break;
  }
  const std::uint8_t* src = d.picture.data();
  for (std::size_t p = 0; p < planes.size(); ++p) {
    auto* dst = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    const std::size_t stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p));
    for (int row = 0; row < planes[p].rows; ++row) {
      std::memcpy(dst + row * stride, src, planes[p].rowBytes);
      src += planes[p].rowBytes;
    }
  }
}

// --- GstVideoDecoder methods ------------------------------------------------------------------

gboolean Start(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  self->d->frames = 0;
  self->d->reachedEnd = self->d->frameDuration = GST_CLOCK_TIME_NONE;
  self->d->failed = false;
  return TRUE;
}

gboolean Stop(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  StopDecoding(*self->d);
  self->d->codec.reset();
  if (self->d->inputState != nullptr) {
    gst_video_codec_state_unref(self->d->inputState);
    self->d->inputState = nullptr;
  }
  self->d->width = self->d->height = 0;
  return TRUE;
}

gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  Decoding& d = *self->d;
  const GstStructure* s = gst_caps_get_structure(state->caps, 0);
  std::uint32_t handler = kDrk1;
  int width = 0;
  int height = 0;
  if (gst_structure_has_name(s, "video/x-raw")) {
    handler = kYuy2;
  }
  gst_structure_get_int(s, "width", &width);
  gst_structure_get_int(s, "height", &height);
  // A codec_data buffer that holds the stream's format record carries the stream flags.
  bool haveRecord = false;
  std::uint32_t xPels = 0;
  std::uint32_t yPels = 0;
  if (handler == kDrk1 && state->codec_data != nullptr &&
      gst_buffer_get_size(state->codec_data) >= drk::tool::kBitmapHeaderBytes) {
    std::uint8_t bytes[drk::tool::kBitmapHeaderBytes];
    gst_buffer_extract(state->codec_data, 0, bytes, sizeof bytes);
    const drk::tool::BitmapHeader record = drk::tool::GetBitmapHeader(bytes);
    if (record.size >= 40 && UpperFourCC(record.compression) == kDrk1) {
      haveRecord = true;
      xPels = static_cast<std::uint32_t>(record.xPelsPerMeter);
      yPels = static_cast<std::uint32_t>(record.yPelsPerMeter);
      if (width == 0) width = record.width;
      if (height == 0) height = record.height < 0 ? -record.height : record.height;
    }
  }
  if (width < 0 || height < 0 || width > static_cast<int>(drk::kMaxFrameWidth) ||
      height > static_cast<int>(drk::kMaxFrameHeight)) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The stream's picture size is out of range."),
                      ("%d x %d", width, height));
    return FALSE;
  }
  // A new format starts over: the first frame of the new caps negotiates again.
  StopDecoding(d);
  d.handler = handler;
  d.width = width;
  d.height = height;
  d.haveRecord = haveRecord;
  d.recordXPels = xPels;
  d.recordYPels = yPels;
  if (d.inputState != nullptr) gst_video_codec_state_unref(d.inputState);
  d.inputState = gst_video_codec_state_ref(state);
  return TRUE;
}

GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  Decoding& d = *self->d;
  GstMapInfo in;
  if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
    gst_video_decoder_drop_frame(decoder, frame);
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot read the input buffer."), (nullptr));
    return GST_FLOW_ERROR;
  }
  if (!d.begun && !StartDecoding(self, in.data, in.size, frame)) {
    gst_buffer_unmap(frame->input_buffer, &in);
    gst_video_decoder_drop_frame(decoder, frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }

  // The output buffer first: taking it may renegotiate (downstream asked for another format), and
  // then the codec decodes this frame in the new format.
  GstFlowReturn ret = gst_video_decoder_allocate_output_frame(decoder, frame);
  if (ret != GST_FLOW_OK) {
    gst_buffer_unmap(frame->input_buffer, &in);
    gst_video_decoder_drop_frame(decoder, frame);
    return ret;
  }

  d.input.header.biSizeImage = static_cast<std::uint32_t>(in.size);
  const long result = d.codec->Decompress(&d.input, in.data, &d.output, d.codecFrame.data());
  // Frames the codec leaves untouched (empty, or a header it skips) repeat the last picture.
  bool drawn = in.size > 0;
  bool coded = false;
  if (d.handler == kDrk1) {
    drk::FrameHeader header{};
    drawn = drk::ReadFrameHeader(in.data, in.size, &header) &&
            drk::IsValidFrameHeader(header, d.width, d.height);
    coded = (header.flags & drk::FrameFlag::Coded) != 0;
  }
  gst_buffer_unmap(frame->input_buffer, &in);
  const std::uint64_t number = d.frames++;
  if (GST_CLOCK_TIME_IS_VALID(frame->pts) && GST_CLOCK_TIME_IS_VALID(frame->duration)) {
    const GstClockTime end = frame->pts + frame->duration;
    if (!GST_CLOCK_TIME_IS_VALID(d.reachedEnd) || end > d.reachedEnd) d.reachedEnd = end;
    d.frameDuration = frame->duration;
  }
  if (result != drk::msg::kIcErrOk) {
    GST_VIDEO_DECODER_ERROR(decoder, 1, STREAM, DECODE, ("A frame cannot be decoded."),
                            ("frame %" G_GUINT64_FORMAT " (ICM_DECOMPRESS: %s)", number,
                             drk::tool::IcmResultText(result).c_str()),
                            ret);
    gst_video_decoder_drop_frame(decoder, frame);
    if (ret != GST_FLOW_OK) d.failed = true;
    return ret;
  }
  if (drawn) {
    d.picture = d.codecFrame;
    if (!drk::tool::CodecWritesTopRowFirst(d.format->layout, coded, d.rowsInDecodeOrder)) {
      drk::tool::FlipFrame(*d.format, d.width, d.height, d.picture.data());
    }
  }

  GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
  GstVideoFrame out;
  const bool mapped = gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
  gst_video_codec_state_unref(state);
  if (!mapped) {
    gst_video_decoder_drop_frame(decoder, frame);
    GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot write the output buffer."), (nullptr));
    return GST_FLOW_ERROR;
  }
  CopyToFrame(d, &out);
  gst_video_frame_unmap(&out);
  return gst_video_decoder_finish_frame(decoder, frame);
}

// Downstream may change its mind once playing (a reconfigure: a player that connects its output
// only after the first frame, as Wine's DirectShow splitter does). When it now prefers another of
// the codec's formats, decompression begins again in that one, so that the pictures are the
// codec's own rather than a converter's.
gboolean Negotiate(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  Decoding& d = *self->d;
  if (d.begun) {
    const std::vector<const OutputChoice*> candidates = CandidateOutputs(self, d.width, d.height);
    if (!candidates.empty() && candidates.front()->video != d.videoFormat) {
      const GstVideoFormat beforeVideo = d.videoFormat;
      d.codec->End();
      d.begun = false;
      std::string refused;
      if (BeginOutput(self, candidates, &refused)) {
        GST_INFO_OBJECT(self, "downstream now prefers %s: decoding to %s",
                        gst_video_format_to_string(candidates.front()->video), d.format->name);
        gst_video_codec_state_unref(SetOutputState(self));
      } else {
        // Back to the format that worked.
        const OutputChoice* previous = nullptr;
        for (const OutputChoice& choice : kOutputs) {
          if (choice.video == beforeVideo) previous = &choice;
        }
        if (previous == nullptr || !BeginOutput(self, {previous}, &refused)) {
          GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("The codec refuses the new output format."),
                            ("%s", refused.c_str()));
          return FALSE;
        }
      }
    }
  }
  return GST_VIDEO_DECODER_CLASS(gst_drk1_dec_parent_class)->negotiate(decoder);
}

// Frames are independent: a flush has nothing to forget but the picture a skipped frame repeats.
gboolean Flush(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  std::fill(self->d->picture.begin(), self->d->picture.end(), 0);
  self->d->reachedEnd = GST_CLOCK_TIME_NONE;
  self->d->failed = false;
  return TRUE;
}

// Demuxers end a truncated file early without a word (avidemux drops the chunk that is cut off
// and everything after it). At the end of the stream, frames missing before the duration the
// container announces (or the end of the segment asked for) are an error, as drkplay reports them.
bool CheckComplete(GstDrk1Dec* self) {
  GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
  Decoding& d = *self->d;
  const GstSegment& segment = decoder->input_segment;
  if (d.failed || segment.format != GST_FORMAT_TIME || segment.rate < 0) return true;
  gint64 duration = -1;
  if (!gst_pad_peer_query_duration(GST_VIDEO_DECODER_SINK_PAD(decoder), GST_FORMAT_TIME,
                                   &duration) ||
      duration <= 0) {
    return true;
  }
  GstClockTime target = static_cast<GstClockTime>(duration);
  if (GST_CLOCK_TIME_IS_VALID(segment.stop) && segment.stop < target) target = segment.stop;
  if (GST_CLOCK_TIME_IS_VALID(segment.start) && segment.start >= target) return true;
  const GstClockTime reached = GST_CLOCK_TIME_IS_VALID(d.reachedEnd) ? d.reachedEnd : segment.start;
  // Half a frame of slack for the rounding of the container's time base.
  const GstClockTime slack =
      GST_CLOCK_TIME_IS_VALID(d.frameDuration) ? d.frameDuration / 2 : GST_MSECOND;
  if (reached + slack >= target) return true;
  GST_ELEMENT_ERROR(
      self, STREAM, DECODE,
      ("The stream ends before its announced end: frames are missing (a truncated file?)."),
      ("frames up to %" GST_TIME_FORMAT " of %" GST_TIME_FORMAT " arrived, %" G_GUINT64_FORMAT
       " decoded",
       GST_TIME_ARGS(reached), GST_TIME_ARGS(target), d.frames));
  return false;
}

gboolean SinkEvent(GstVideoDecoder* decoder, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) CheckComplete(GST_DRK1_DEC(decoder));
  return GST_VIDEO_DECODER_CLASS(gst_drk1_dec_parent_class)->sink_event(decoder, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstDrk1Dec* self = GST_DRK1_DEC(object);
  switch (id) {
    case PROP_STREAM_FLAGS:
      GST_OBJECT_LOCK(self);
      self->streamFlags = g_value_get_int64(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstDrk1Dec* self = GST_DRK1_DEC(object);
  switch (id) {
    case PROP_STREAM_FLAGS:
      GST_OBJECT_LOCK(self);
      g_value_set_int64(value, self->streamFlags);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
}

void Finalize(GObject* object) {
  GstDrk1Dec* self = GST_DRK1_DEC(object);
  delete self->d;
  self->d = nullptr;
  G_OBJECT_CLASS(gst_drk1_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_drk1_dec_class_init(GstDrk1DecClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstVideoDecoderClass* decoder = GST_VIDEO_DECODER_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  g_object_class_install_property(
      object, PROP_STREAM_FLAGS,
      g_param_spec_int64(
          "stream-flags", "Stream flags",
          "The DRK1 stream flags (the format record's biXPelsPerMeter: 0x800000 coded frames, "
          "0x4 packed 4:1:1, 0x20 mirror, 0x40 rows in decode order), used when the stream does "
          "not carry its format record; -1 takes them from the first frame",
          -1, G_MAXUINT32, kFlagsFromFrames,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                   GST_PARAM_MUTABLE_READY)));
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);
  gst_element_class_set_static_metadata(
      element, "DRK1 video decoder", "Codec/Decoder/Video",
      "Decodes DRK1 captures and packed YUY2 video through the DrkPlay1 codec (libdrkplay1.so)",
      "DrkPlay1 developers");
  decoder->start = Start;
  decoder->stop = Stop;
  decoder->set_format = SetFormat;
  decoder->handle_frame = HandleFrame;
  decoder->flush = Flush;
  decoder->negotiate = Negotiate;
  decoder->sink_event = SinkEvent;
  GST_DEBUG_CATEGORY_INIT(gst_drk1_dec_debug, "drk1dec", 0, "DRK1 video decoder");
}

static void gst_drk1_dec_init(GstDrk1Dec* self) {
  self->streamFlags = kFlagsFromFrames;
  self->d = new Decoding();
  GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
  gst_video_decoder_set_packetized(decoder, TRUE);
  // A frame the codec cannot decode ends the stream with an error rather than vanishing.
  gst_video_decoder_set_max_errors(decoder, 0);
  gst_video_decoder_set_use_default_pad_acceptcaps(decoder, TRUE);
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(decoder));
}

static gboolean plugin_init(GstPlugin* plugin) {
  // Primary rank: decodebin, playbin and the programs built on them pick it on their own.
  return gst_element_register(plugin, "drk1dec", GST_RANK_PRIMARY, GST_TYPE_DRK1_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, drk1, "DRK1 video decoding with DrkPlay1",
                  plugin_init, DRK_GST_VERSION, "unknown", "DrkPlay1", "DrkPlay1 source tree")
