// SPDX-License-Identifier: BSD-2-Clause
// drk1dec's output: the format chosen with downstream, begun in the codec, and the pictures
// copied into GStreamer's video frames.
#include <cstring>

#include "gst/drk1dec_private.h"

#define GST_CAT_DEFAULT gst_drk1_dec_debug

namespace drk::gst {

using drk::media::NamedOutput;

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
      if (value == nullptr) {
        // Any format: ours in our order.
        for (const OutputChoice& choice : kOutputs) add(choice.video);
      } else if (G_VALUE_HOLDS_STRING(value)) {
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

bool BeginOutput(GstDrk1Dec* self, const std::vector<const OutputChoice*>& candidates,
                 std::string* refused) {
  Decoding& d = *self->d;
  for (const OutputChoice* choice : candidates) {
    const NamedOutput* format = drk::media::FindNamedOutput(choice->compression, choice->bitCount);
    if (format == nullptr) continue;
    // Chroma planes of a part of the picture need a size they divide.
    const int step = format->picture->chroma_step;
    if (step != 0 && (d.width % step != 0 || d.height % step != 0)) continue;
    if (drkplay1_decoder_set_output(d.decoder, format->picture, d.width, d.height) != DRKPLAY1_OK) {
      *refused += std::string(refused->empty() ? "" : ", ") + format->name + ": " +
                  drkplay1_decoder_message(d.decoder);
      continue;
    }
    d.format = format;
    d.videoFormat = choice->video;
    d.begun = true;
    d.layout = drk::media::FrameLayout(*d.format, d.width, d.height);
    d.codecFrame.assign(d.layout.bytes, 0);
    d.picture.assign(d.codecFrame.size(), 0);
    return true;
  }
  return false;
}

// The frame rate is the input caps' or, where they have none (avidemux gives none for DRK1), the
// one the frames' durations show. Interlaced pictures (split fields) say so and which field comes
// first; stacked fields are a progressive picture. The pixel aspect is the input caps' when they
// name one other than square, else the standard one of the capture size.
GstVideoCodecState* SetOutputState(GstDrk1Dec* self) {
  Decoding& d = *self->d;
  GstVideoCodecState* state = gst_video_decoder_set_output_state(
      GST_VIDEO_DECODER(self), d.videoFormat, static_cast<guint>(d.width),
      static_cast<guint>(d.height), d.inputState);
  if (GST_VIDEO_INFO_FPS_N(&state->info) == 0 && d.fpsN > 0) {
    GST_VIDEO_INFO_FPS_N(&state->info) = d.fpsN;
    GST_VIDEO_INFO_FPS_D(&state->info) = d.fpsD;
  }
  if (drk::media::Interlaced(d.fields)) {
    GST_VIDEO_INFO_INTERLACE_MODE(&state->info) = GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
    GST_VIDEO_INFO_FIELD_ORDER(&state->info) = d.fields == drk::media::FieldOrder::kTopFirst
                                                   ? GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST
                                                   : GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
  } else {
    GST_VIDEO_INFO_INTERLACE_MODE(&state->info) = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
  }
  if (GST_VIDEO_INFO_PAR_N(&state->info) == GST_VIDEO_INFO_PAR_D(&state->info)) {
    const drk::media::Ratio par = drk::media::DefaultPixelAspect(d.width, d.height);
    GST_VIDEO_INFO_PAR_N(&state->info) = par.num;
    GST_VIDEO_INFO_PAR_D(&state->info) = par.den;
  }
  return state;
}

// Downstream may change its mind once playing (a reconfigure: a player that connects its output
// only after the first frame, as Wine's DirectShow splitter does). When it now prefers another of
// the codec's formats, decompression begins again in that one, so that the pictures are the
// codec's own rather than a converter's.
bool FollowDownstream(GstDrk1Dec* self) {
  Decoding& d = *self->d;
  if (!d.begun) return true;
  const std::vector<const OutputChoice*> candidates = CandidateOutputs(self, d.width, d.height);
  if (candidates.empty() || candidates.front()->video == d.videoFormat) return true;
  const GstVideoFormat beforeVideo = d.videoFormat;
  d.begun = false;
  std::string refused;
  if (BeginOutput(self, candidates, &refused)) {
    GST_INFO_OBJECT(self, "downstream now prefers %s: decoding to %s",
                    gst_video_format_to_string(candidates.front()->video), d.format->name);
    gst_video_codec_state_unref(SetOutputState(self));
    return true;
  }
  // Back to the format that worked.
  const OutputChoice* previous = nullptr;
  for (const OutputChoice& choice : kOutputs) {
    if (choice.video == beforeVideo) previous = &choice;
  }
  if (previous == nullptr || !BeginOutput(self, {previous}, &refused)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("The codec refuses the new output format."),
                      ("%s", refused.c_str()));
    return false;
  }
  return true;
}

void CopyToFrame(const Decoding& d, GstVideoFrame* frame) {
  for (std::uint32_t p = 0; p < d.layout.plane_count; ++p) {
    const Drkplay1Plane& plane = d.layout.planes[p];
    const std::uint8_t* src = d.picture.data() + plane.offset;
    auto* dst = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    const std::size_t stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, p));
    for (std::uint32_t row = 0; row < plane.rows; ++row) {
      std::memcpy(dst + row * stride, src + row * plane.stride, plane.row_bytes);
    }
  }
}

}  // namespace drk::gst
