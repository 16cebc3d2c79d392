// SPDX-License-Identifier: BSD-2-Clause
// drk1dec: DRK1 and packed YUY2 video through libdrkplay1.so's DriverProc.
//
// Input: what avidemux emits for a DRK1 stream (video/x-avi-unknown with the FourCC, no size: the
// size comes from the first frame's header) or for a YUY2 stream (video/x-raw, YUY2). The stream
// flags of a DRK1 stream live in its format record (biXPelsPerMeter, biYPelsPerMeter), which the
// demuxers drop; they are taken from a codec_data buffer holding the record when upstream gives
// one, else from the stream-flags property, else none are given: the codec builds what coded and
// packed 4:1:1 frames need at the first such frame, and the row-order and mirror bits, which no
// frame shows, stay clear.
//
// Output: the first format, in downstream's order of preference, that the codec accepts among
// YUY2, UYVY, I420, YV12, BGRx, BGR and RGB16, always top row first (the codec's row order for each
// frame, format and stream is undone as drkplay convert undoes it, so both give the same bytes).
#include "gst/gstdrk1dec.h"

#include <algorithm>

#include "gst/drk1avidemux.h"
#include "gst/drk1dec_private.h"

GST_DEBUG_CATEGORY(gst_drk1_dec_debug);
#define GST_CAT_DEFAULT gst_drk1_dec_debug

using drk::gst::Decoding;
using drk::gst::kFlagsNotGiven;

namespace {

#define DRK1_SRC_FORMATS "{ YUY2, UYVY, I420, YV12, BGRx, BGR, RGB16 }"

// 0x314B5244 is DRK1 and 0x316B7264 drk1, as avidemux gives the FourCC of a stream it has no
// caps for.
GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-drk1; "
                    "video/x-avi-unknown, fourcc = (int) { 827019844, 829125220 }; "
                    "video/x-raw, format = (string) YUY2, width = (int) [ 1, 1280 ], "
                    "height = (int) [ 1, 1024 ]"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(DRK1_SRC_FORMATS)));

enum { PROP_0, PROP_STREAM_FLAGS };

}  // namespace

G_DEFINE_TYPE(GstDrk1Dec, gst_drk1_dec, GST_TYPE_VIDEO_DECODER)

namespace {

// --- GstVideoDecoder methods (the format and the frames: drk1dec_decode.cpp) ------------------

gboolean Start(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  self->d->frames = 0;
  self->d->reachedEnd = self->d->frameDuration = GST_CLOCK_TIME_NONE;
  self->d->failed = false;
  return TRUE;
}

gboolean Stop(GstVideoDecoder* decoder) {
  GstDrk1Dec* self = GST_DRK1_DEC(decoder);
  drk::gst::StopDecoding(*self->d);
  if (self->d->inputState != nullptr) {
    gst_video_codec_state_unref(self->d->inputState);
    self->d->inputState = nullptr;
  }
  self->d->width = self->d->height = 0;
  return TRUE;
}

// Downstream's new preference, if it has one, is followed before the base class negotiates.
gboolean Negotiate(GstVideoDecoder* decoder) {
  if (!drk::gst::FollowDownstream(GST_DRK1_DEC(decoder))) return FALSE;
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

gboolean SinkEvent(GstVideoDecoder* decoder, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) drk::gst::CheckComplete(GST_DRK1_DEC(decoder));
  return GST_VIDEO_DECODER_CLASS(gst_drk1_dec_parent_class)->sink_event(decoder, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstDrk1Dec* self = GST_DRK1_DEC(object);
  switch (id) {
    case PROP_STREAM_FLAGS:
      GST_OBJECT_LOCK(self);
      self->streamFlags = g_value_get_int64(value);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstDrk1Dec* self = GST_DRK1_DEC(object);
  switch (id) {
    case PROP_STREAM_FLAGS:
      GST_OBJECT_LOCK(self);
      g_value_set_int64(value, self->streamFlags);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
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
          "not carry its format record; -1 gives none (the codec sees what coded and packed 4:1:1 "
          "frames need; the mirror and row-order bits stay clear)",
          -1, G_MAXUINT32, kFlagsNotGiven,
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
  decoder->set_format = drk::gst::SetFormat;
  decoder->handle_frame = drk::gst::HandleFrame;
  decoder->flush = Flush;
  decoder->negotiate = Negotiate;
  decoder->sink_event = SinkEvent;
  GST_DEBUG_CATEGORY_INIT(gst_drk1_dec_debug, "drk1dec", 0, "DRK1 video decoder");
}

static void gst_drk1_dec_init(GstDrk1Dec* self) {
  self->streamFlags = kFlagsNotGiven;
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
  return gst_element_register(plugin, "drk1dec", GST_RANK_PRIMARY, GST_TYPE_DRK1_DEC) &&
         drk::gst::RegisterAviDemux(plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, drk1, "DRK1 video decoding with DrkPlay1",
                  plugin_init, DRK_GST_VERSION, "unknown", "DrkPlay1", "DrkPlay1 source tree")
