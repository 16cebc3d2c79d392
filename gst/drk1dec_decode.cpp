// SPDX-License-Identifier: BSD-2-Clause
// drk1dec's decoding: the stream's format from the caps and the first frame, the codec instance
// opened and begun, each frame decoded and pushed, and the check for frames missing at the end.
#include <string>
#include <vector>

#include "gst/drk1dec_private.h"
#include "media/stream_flags.h"

#define GST_CAT_DEFAULT gst_drk1_dec_debug

namespace drk::gst {
namespace {

// What the input caps say about the stream.
struct InputCaps {
  std::uint32_t handler = kFourCCDrk1;
  int width = 0;
  int height = 0;
  bool haveRecord = false;  // a codec_data buffer held the stream's format record
  std::uint32_t xPels = 0;
  std::uint32_t yPels = 0;
};

InputCaps ReadInputCaps(const GstVideoCodecState* state) {
  InputCaps caps;
  const GstStructure* s = gst_caps_get_structure(state->caps, 0);
  if (gst_structure_has_name(s, "video/x-raw")) caps.handler = kFourCCYuy2;
  gst_structure_get_int(s, "width", &caps.width);
  gst_structure_get_int(s, "height", &caps.height);
  // A codec_data buffer that holds the stream's format record carries the stream flags: in the
  // record's fields, or in the stream block after its header where a remuxer rewrote them. A
  // demuxer that hands on only the bytes after the header (the record's extra data) gives the
  // block alone.
  if (caps.handler != kFourCCDrk1 || state->codec_data == nullptr) return caps;
  const gsize size = gst_buffer_get_size(state->codec_data);
  std::vector<std::uint8_t> bytes(size);
  gst_buffer_extract(state->codec_data, 0, bytes.data(), size);
  Drkplay1Stream stream{};
  if (size >= drk::media::kBitmapHeaderBytes &&
      drkplay1_stream_from_record(bytes.data(), size, &stream) == DRKPLAY1_OK &&
      SameFourCC(stream.fourcc, kFourCCDrk1)) {
    caps.haveRecord = true;
    caps.xPels = stream.stream_flags;
    caps.yPels = stream.chroma_mode;
    if (caps.width == 0) caps.width = stream.width;
    if (caps.height == 0) caps.height = stream.height < 0 ? -stream.height : stream.height;
    return caps;
  }
  std::uint32_t flags = 0, chroma = 0;
  if (drkplay1_stream_block_read(bytes.data(), size, &flags, &chroma) == DRKPLAY1_OK) {
    caps.haveRecord = true;
    caps.xPels = flags;
    caps.yPels = chroma;
  }
  return caps;
}

// The picture size of a DRK1 stream whose caps lack it, from the first frame's header.
bool SizeFromFirstFrame(GstDrk1Dec* self, const std::uint8_t* first, std::size_t firstSize) {
  Decoding& d = *self->d;
  // A header the codec draws in the largest picture says the frame's size.
  Drkplay1Stream largest{};
  largest.fourcc = kFourCCDrk1;
  largest.width = kMaxWidth;
  largest.height = kMaxHeight;
  largest.bit_count = 16;
  Drkplay1FrameInfo info{};
  if (drkplay1_frame_inspect(&largest, first, firstSize, &info) != DRKPLAY1_OK || !info.drawn) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The DRK1 stream's picture size is not known."),
                      ("the caps give no size and the first frame has no valid header"));
    return false;
  }
  d.width = static_cast<int>(info.coded_width);
  d.height = static_cast<int>(info.coded_height);
  return true;
}

// The stream flags (biXPelsPerMeter, biYPelsPerMeter): the format record's, else the property's,
// else none (the codec builds what coded and packed 4:1:1 frames need at the first such frame).
// A DRK1 stream's row order follows them; the first frame is checked against them.
void ChooseStreamFlags(GstDrk1Dec* self, const std::uint8_t* first, std::size_t firstSize,
                       std::uint32_t* xPels, std::uint32_t* yPels) {
  Decoding& d = *self->d;
  GST_OBJECT_LOCK(self);
  const gint64 property = self->streamFlags;
  GST_OBJECT_UNLOCK(self);
  *xPels = 0;
  *yPels = 0;
  const bool given = d.haveRecord || property != kFlagsNotGiven;
  if (d.haveRecord) {
    *xPels = d.recordXPels;
    *yPels = d.recordYPels;
  } else if (property != kFlagsNotGiven) {
    *xPels = static_cast<std::uint32_t>(property);
  }
  if (d.handler != kFourCCDrk1) return;
  drk::media::FrameSurvey survey;
  drk::media::CountFrame(first, firstSize, &survey);
  const drk::media::StreamFlagsCheck check = drk::media::CheckStreamFlags(*xPels, survey);
  if (check.contradiction.empty()) return;
  if (given) {
    GST_WARNING_OBJECT(self, "the first frame: %s", check.contradiction.c_str());
  } else {
    GST_INFO_OBJECT(self, "no stream flags given; the first frame: %s",
                    check.contradiction.c_str());
  }
}

// The codec's stream for the negotiated input, with these stream flags and chroma mode.
Drkplay1Stream StreamOf(const Decoding& d, std::uint32_t xPels, std::uint32_t yPels) {
  Drkplay1Stream stream{};
  stream.fourcc = d.handler;
  stream.width = d.width;
  stream.height = d.height;
  stream.bit_count = 16;
  stream.stream_flags = xPels;
  stream.chroma_mode = yPels;
  return stream;
}

// The field order of the pictures of a frame, as the codec delivers them for the stream flags.
drk::media::FieldOrder FieldsOfFrame(const Decoding& d, const std::uint8_t* data, std::size_t size,
                                     std::uint32_t xPels) {
  const Drkplay1Stream stream = StreamOf(d, xPels, 0);
  Drkplay1FrameInfo info{};
  if (drkplay1_frame_inspect(&stream, data, size, &info) != DRKPLAY1_OK) {
    return drk::media::FieldOrder::kUnknown;
  }
  return drk::media::FieldsOf(info);
}

// Names the codec in the stream's tags, where players and gst-discoverer look for it.
void PostCodecName(GstDrk1Dec* self) {
  const char* name = self->d->handler == kFourCCDrk1 ? "DRK1" : "YUY2";
  GstTagList* tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, name, nullptr);
  gst_video_decoder_merge_tags(GST_VIDEO_DECODER(self), tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);
}

// Opens the codec's decoder for the stream.
bool OpenCodec(GstDrk1Dec* self, std::uint32_t xPels, std::uint32_t yPels) {
  Decoding& d = *self->d;
  const Drkplay1Stream stream = StreamOf(d, xPels, yPels);
  char message[512] = {};
  if (drkplay1_decoder_open(&stream, &d.decoder, message, sizeof message) != DRKPLAY1_OK) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot open the DRK1 decompressor."), ("%s", message));
    return false;
  }
  return true;
}

// Picks the output with downstream, begins decompression and negotiates the output state.
bool BeginAndNegotiate(GstDrk1Dec* self, const GstVideoCodecFrame* frame, std::uint32_t xPels) {
  Decoding& d = *self->d;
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
                  d.handler == kFourCCDrk1 ? "DRK1" : "YUY2", d.format->name, xPels);
  if (!gst_video_decoder_negotiate(GST_VIDEO_DECODER(self))) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream refuses the output format."),
                      ("%s", gst_video_format_to_string(d.videoFormat)));
    return false;
  }
  return true;
}

// Opens the codec, settles the stream format (the size from the first frame where the caps lack
// it, the stream flags), picks the output and begins decompression.
bool StartDecoding(GstDrk1Dec* self, const std::uint8_t* first, std::size_t firstSize,
                   const GstVideoCodecFrame* frame) {
  Decoding& d = *self->d;
  const bool drk1 = d.handler == kFourCCDrk1;
  if (drk1 && (d.width == 0 || d.height == 0) && !SizeFromFirstFrame(self, first, firstSize)) {
    return false;
  }
  std::uint32_t xPels = 0;
  std::uint32_t yPels = 0;
  ChooseStreamFlags(self, first, firstSize, &xPels, &yPels);
  d.fields = drk1 ? FieldsOfFrame(d, first, firstSize, xPels) : drk::media::FieldOrder::kUnknown;
  // Frames without split fields take the order the input caps state (the demuxer's, from the
  // file's vprp chunk).
  if (d.fields == drk::media::FieldOrder::kUnknown && d.inputState != nullptr) {
    const GstStructure* s = gst_caps_get_structure(d.inputState->caps, 0);
    const gchar* mode = gst_structure_get_string(s, "interlace-mode");
    const gchar* order = gst_structure_get_string(s, "field-order");
    if (mode != nullptr && order != nullptr && g_str_equal(mode, "interleaved")) {
      if (g_str_equal(order, "top-field-first")) d.fields = drk::media::FieldOrder::kTopFirst;
      if (g_str_equal(order, "bottom-field-first")) {
        d.fields = drk::media::FieldOrder::kBottomFirst;
      }
    }
  }
  PostCodecName(self);
  return OpenCodec(self, xPels, yPels) && BeginAndNegotiate(self, frame, xPels);
}

// Decodes one frame into the codec's buffer and, when the codec drew it, into `d.picture` top
// row first. Frames the codec leaves untouched (empty, or a header it skips) keep the last
// picture, which is then shown again. The codec says which it did and which way up its rows are.
int DecodeToPicture(Decoding& d, const std::uint8_t* data, std::size_t size) {
  Drkplay1Picture planes{};
  for (std::uint32_t p = 0; p < d.layout.plane_count; ++p) {
    planes.data[p] = d.codecFrame.data() + d.layout.planes[p].offset;
    planes.stride[p] = static_cast<std::ptrdiff_t>(d.layout.planes[p].stride);
  }
  Drkplay1FrameInfo info{};
  const int status = drkplay1_decode(d.decoder, data, size, &planes, &info);
  if (status == DRKPLAY1_OK && info.drawn) {
    d.picture = d.codecFrame;
    if (info.top_row_first != 1) {
      drk::media::FlipFrame(*d.format, d.width, d.height, d.picture.data());
    }
  }
  return status;
}

// Keeps the end time of the latest frame and a frame's duration for CheckComplete.
void NoteFrameTimes(Decoding& d, const GstVideoCodecFrame* frame) {
  if (GST_CLOCK_TIME_IS_VALID(frame->pts) && GST_CLOCK_TIME_IS_VALID(frame->duration)) {
    const GstClockTime end = frame->pts + frame->duration;
    if (!GST_CLOCK_TIME_IS_VALID(d.reachedEnd) || end > d.reachedEnd) d.reachedEnd = end;
    d.frameDuration = frame->duration;
  }
}

// Copies the picture into the frame's output buffer and sends the frame on.
GstFlowReturn PushPicture(GstDrk1Dec* self, GstVideoCodecFrame* frame) {
  GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
  GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
  GstVideoFrame out;
  const bool mapped = gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
  gst_video_codec_state_unref(state);
  if (!mapped) {
    gst_video_decoder_drop_frame(decoder, frame);
    GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot write the output buffer."), (nullptr));
    return GST_FLOW_ERROR;
  }
  CopyToFrame(*self->d, &out);
  gst_video_frame_unmap(&out);
  if (drk::media::Interlaced(self->d->fields)) {
    GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    if (self->d->fields == drk::media::FieldOrder::kTopFirst) {
      GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_TFF);
    }
  }
  return gst_video_decoder_finish_frame(decoder, frame);
}

}  // namespace

gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  Decoding& d = *self->d;
  const InputCaps caps = ReadInputCaps(state);
  if (caps.width < 0 || caps.height < 0 || caps.width > kMaxWidth || caps.height > kMaxHeight) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The stream's picture size is out of range."),
                      ("%d x %d", caps.width, caps.height));
    return FALSE;
  }
  // A new format starts over: the first frame of the new caps negotiates again.
  StopDecoding(d);
  d.handler = caps.handler;
  d.width = caps.width;
  d.height = caps.height;
  d.haveRecord = caps.haveRecord;
  d.recordXPels = caps.xPels;
  d.recordYPels = caps.yPels;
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
  const int result = DecodeToPicture(d, in.data, in.size);
  gst_buffer_unmap(frame->input_buffer, &in);
  const std::uint64_t number = d.frames++;
  NoteFrameTimes(d, frame);
  if (result != DRKPLAY1_OK) {
    GST_VIDEO_DECODER_ERROR(
        decoder, 1, STREAM, DECODE, ("A frame cannot be decoded."),
        ("frame %" G_GUINT64_FORMAT ": %s", number, drkplay1_decoder_message(d.decoder)), ret);
    gst_video_decoder_drop_frame(decoder, frame);
    if (ret != GST_FLOW_OK) d.failed = true;
    return ret;
  }
  return PushPicture(self, frame);
}

void StopDecoding(Decoding& d) {
  drkplay1_decoder_close(d.decoder);
  d.decoder = nullptr;
  d.begun = false;
  d.format = nullptr;
}

// Demuxers end a truncated file early without a word (avidemux drops the chunk that is cut off
// and everything after it). At the end of the stream, frames missing before the duration the
// container announces (or the end of the segment asked for) are said in a warning message: the
// frames that are there have played, as drkplay converts them, and only a frame the codec cannot
// decode is an error.
void CheckComplete(GstDrk1Dec* self) {
  GstVideoDecoder* decoder = GST_VIDEO_DECODER(self);
  Decoding& d = *self->d;
  const GstSegment& segment = decoder->input_segment;
  if (d.failed || segment.format != GST_FORMAT_TIME || segment.rate < 0) return;
  gint64 duration = -1;
  if (!gst_pad_peer_query_duration(GST_VIDEO_DECODER_SINK_PAD(decoder), GST_FORMAT_TIME,
                                   &duration) ||
      duration <= 0) {
    return;
  }
  GstClockTime target = static_cast<GstClockTime>(duration);
  if (GST_CLOCK_TIME_IS_VALID(segment.stop) && segment.stop < target) target = segment.stop;
  if (GST_CLOCK_TIME_IS_VALID(segment.start) && segment.start >= target) return;
  const GstClockTime reached = GST_CLOCK_TIME_IS_VALID(d.reachedEnd) ? d.reachedEnd : segment.start;
  // Half a frame of slack for the rounding of the container's time base.
  const GstClockTime slack =
      GST_CLOCK_TIME_IS_VALID(d.frameDuration) ? d.frameDuration / 2 : GST_MSECOND;
  if (reached + slack >= target) return;
  GST_ELEMENT_WARNING(
      self, STREAM, DECODE,
      ("The stream ends before its announced end: frames are missing (a truncated file?)."),
      ("frames up to %" GST_TIME_FORMAT " of %" GST_TIME_FORMAT " arrived, %" G_GUINT64_FORMAT
       " decoded",
       GST_TIME_ARGS(reached), GST_TIME_ARGS(target), d.frames));
}

}  // namespace drk::gst
