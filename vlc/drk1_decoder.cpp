// SPDX-License-Identifier: BSD-2-Clause
//
// The DRK1 video decoder: each frame decoded by libdrkplay1 (drkplay1.h) into the codec's YUY2
// (the default) or I420, chromas VLC's outputs take as they are, turned upright by what the codec
// says of each frame, with its fields' order on the picture (the codec's for split fields, the
// container's for whole frames) and the pixel aspect of the capture.
//
// The stream flags and chroma mode come from the format record the DRK1 AVI demuxer passes as the
// stream's extra data. A stream from another demuxer (VLC's avi demuxer keeps only the bytes
// after the 40-byte header) is decoded without them: the codec makes up what coded and packed
// 4:1:1 frames need, but a mirrored capture or one whose coded rows run in decode order is shown
// as stored, which the decoder says in a warning.
// VLC's common header first: the others need it.
#include "vlc/drk1_vlc.h"

#include <vlc_codec.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/stream_flags.h"

namespace drk::vlc {
namespace {

using drk::media::FieldOrder;

struct DecoderState {
  Drkplay1Decoder* decoder = nullptr;
  Drkplay1Layout layout{};
  bool planar = false;  // I420: planes Y, U, V
  // The last picture drawn is in the codec's own buffer; which way its rows run.
  Drkplay1Picture last{};
  bool haveLast = false;
  bool lastTopRowFirst = true;
  FieldOrder fields = FieldOrder::kUnknown;
  bool fieldsSaid = false;
  std::uint64_t frames = 0;
  std::uint64_t badFrames = 0;
  ~DecoderState() { drkplay1_decoder_close(decoder); }
};

// The stream the format record in the extra data describes, when the extra data is one: at least
// a BITMAPINFOHEADER of a DRK1 stream whose own size lies within it and whose size is the
// stream's.
bool StreamFromRecord(const decoder_t* dec, Drkplay1Stream* stream) {
  const es_format_t& in = dec->fmt_in;
  if (in.i_extra < static_cast<int>(drk::media::kBitmapHeaderBytes) || in.p_extra == nullptr) {
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(in.p_extra);
  const drk::media::BitmapHeader header = drk::media::GetBitmapHeader(bytes);
  if (header.size < drk::media::kBitmapHeaderBytes ||
      header.size > static_cast<std::uint32_t>(in.i_extra) ||
      !drk::media::SameFourCC(header.compression, drk::media::kFourCCDrk1)) {
    return false;
  }
  const std::uint32_t height = static_cast<std::uint32_t>(
      header.height < 0 ? -static_cast<std::int64_t>(header.height) : header.height);
  if (static_cast<std::uint32_t>(header.width) != in.video.i_width || height != in.video.i_height) {
    return false;
  }
  return drkplay1_stream_from_record(bytes, static_cast<std::size_t>(in.i_extra), stream) ==
         DRKPLAY1_OK;
}

// The output: the option's chroma where the codec writes it at the stream's size, else YUY2.
bool ChooseOutput(decoder_t* dec, DecoderState& s, const Drkplay1Stream& stream) {
  char* wanted = var_InheritString(dec, "drk1-chroma");
  const bool i420 = wanted != nullptr && std::strcmp(wanted, "I420") == 0;
  free(wanted);
  Drkplay1OutputFormat format{};
  if (i420) {
    if (stream.width % 2 == 0 && stream.height % 2 == 0 &&
        drkplay1_output_format_find(DRKPLAY1_FOURCC('I', '4', '2', '0'), 12, &format) ==
            DRKPLAY1_OK &&
        drkplay1_decoder_set_output(s.decoder, &format, 0, 0) == DRKPLAY1_OK) {
      s.planar = true;
      return drkplay1_decoder_layout(s.decoder, &s.layout) == DRKPLAY1_OK;
    }
    msg_Warn(dec, "the codec does not write I420 for this stream (%s); decoding to YUY2",
             drkplay1_decoder_message(s.decoder));
  }
  if (drkplay1_output_format_find(DRKPLAY1_FOURCC_YUY2, 16, &format) != DRKPLAY1_OK ||
      drkplay1_decoder_set_output(s.decoder, &format, 0, 0) != DRKPLAY1_OK) {
    msg_Err(dec, "the codec refuses the YUY2 output: %s", drkplay1_decoder_message(s.decoder));
    return false;
  }
  s.planar = false;
  return drkplay1_decoder_layout(s.decoder, &s.layout) == DRKPLAY1_OK;
}

// Copies the last picture drawn into VLC's picture, top row first.
void CopyPicture(const DecoderState& s, picture_t* pic) {
  for (std::uint32_t p = 0; p < s.layout.plane_count && p < static_cast<unsigned>(pic->i_planes);
       ++p) {
    const Drkplay1Plane& plane = s.layout.planes[p];
    const plane_t& out = pic->p[p];
    const std::size_t bytes = std::min<std::size_t>(plane.row_bytes, out.i_pitch);
    const std::uint32_t rows = std::min<std::uint32_t>(plane.rows, out.i_lines);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t row = s.lastTopRowFirst ? r : plane.rows - 1 - r;
      std::memcpy(out.p_pixels + static_cast<std::ptrdiff_t>(r) * out.i_pitch,
                  s.last.data[p] + static_cast<std::ptrdiff_t>(row) * s.last.stride[p], bytes);
    }
  }
}

void SayFields(decoder_t* dec, DecoderState& s, FieldOrder fields) {
  if (s.fieldsSaid && fields == s.fields) return;
  s.fields = fields;
  s.fieldsSaid = true;
  msg_Dbg(dec, "pictures: %s",
          fields == FieldOrder::kUnknown ? "progressive" : drk::media::FieldOrderText(fields));
}

int Decode(decoder_t* dec, block_t* block) {
  auto* s = reinterpret_cast<DecoderState*>(dec->p_sys);
  if (block == nullptr) return VLCDEC_SUCCESS;  // draining: nothing is held back
  const std::uint64_t number = s->frames++;
  Drkplay1Picture planes{};  // the codec's own buffer
  Drkplay1FrameInfo info{};
  const int status = drkplay1_decode(s->decoder, block->p_buffer, block->i_buffer, &planes, &info);
  const mtime_t date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
  // The order the container states for whole frames (the demuxer's, from a vprp chunk).
  const FieldOrder stated =
      (block->i_flags & BLOCK_FLAG_TOP_FIELD_FIRST) != 0      ? FieldOrder::kTopFirst
      : (block->i_flags & BLOCK_FLAG_BOTTOM_FIELD_FIRST) != 0 ? FieldOrder::kBottomFirst
                                                              : FieldOrder::kUnknown;
  block_Release(block);
  if (status != DRKPLAY1_OK) {
    // As VLC's own decoders do: the frame is reported and dropped, the stream goes on.
    s->badFrames++;
    msg_Warn(dec, "frame %" PRIu64 " cannot be decoded (%s): %s; dropped", number,
             drkplay1_status_name(status), drkplay1_decoder_message(s->decoder));
    // The codec may have written part of a picture into its buffer; the next one drawn replaces
    // it, and nothing of it is shown.
    s->haveLast = false;
    return VLCDEC_SUCCESS;
  }
  // The codec's buffer holds the last picture drawn, at the planes this call gives.
  if (planes.data[0] != nullptr) s->last = planes;
  if (info.drawn) {
    s->haveLast = true;
    s->lastTopRowFirst = info.top_row_first == 1;
    // Split fields are the codec's to tell; whole frames take the container's order.
    const FieldOrder fields = drk::media::FieldsOf(info);
    SayFields(dec, *s, fields == FieldOrder::kUnknown ? stated : fields);
  }
  // A frame the codec does not draw repeats the last picture; before any, there is none to show.
  if (!s->haveLast) return VLCDEC_SUCCESS;
  if (decoder_UpdateVideoFormat(dec) != VLC_SUCCESS) return VLCDEC_SUCCESS;
  picture_t* pic = decoder_NewPicture(dec);
  if (pic == nullptr) return VLCDEC_SUCCESS;
  CopyPicture(*s, pic);
  pic->date = date;
  pic->b_force = false;
  pic->i_nb_fields = 2;
  pic->b_progressive = !drk::media::Interlaced(s->fields);
  pic->b_top_field_first = s->fields != FieldOrder::kBottomFirst;
  decoder_QueueVideo(dec, pic);
  return VLCDEC_SUCCESS;
}

void Flush(decoder_t* dec) {
  auto* s = reinterpret_cast<DecoderState*>(dec->p_sys);
  // After a seek a frame the codec does not draw must not repeat a picture from elsewhere.
  s->haveLast = false;
}

}  // namespace

int OpenDecoder(vlc_object_t* object) {
  decoder_t* dec = reinterpret_cast<decoder_t*>(object);
  if (dec->fmt_in.i_codec != kCodecDrk1) return VLC_EGENERIC;

  char* settings = var_InheritString(dec, "drk1-settings");
  if (settings != nullptr && settings[0] != '\0') {
    char message[512] = {};
    if (drkplay1_set_settings_file(settings, message, sizeof message) != DRKPLAY1_OK) {
      msg_Err(dec, "the codec's settings: %s", message);
      free(settings);
      return VLC_EGENERIC;
    }
  }
  free(settings);

  Drkplay1Stream stream{};
  if (StreamFromRecord(dec, &stream)) {
    msg_Dbg(dec, "the stream's format record: stream flags 0x%08x, chroma mode %u",
            stream.stream_flags, stream.chroma_mode);
  } else {
    stream.fourcc = DRKPLAY1_FOURCC_DRK1;
    stream.width = static_cast<std::int32_t>(dec->fmt_in.video.i_width);
    stream.height = static_cast<std::int32_t>(dec->fmt_in.video.i_height);
    stream.bit_count = 16;
    msg_Warn(dec,
             "the stream's format record did not come with it (not read by the DRK1 AVI "
             "demuxer): decoding without its stream flags; %s",
             drk::media::kUninferableFlags);
  }
  auto s = std::make_unique<DecoderState>();
  char message[512] = {};
  if (drkplay1_decoder_open(&stream, &s->decoder, message, sizeof message) != DRKPLAY1_OK) {
    msg_Err(dec, "the codec does not decode this stream: %s", message);
    return VLC_EGENERIC;
  }
  if (!ChooseOutput(dec, *s, stream)) return VLC_EGENERIC;

  const drk::media::Ratio standard = drk::media::DefaultPixelAspect(stream.width, stream.height);
  es_format_Copy(&dec->fmt_out, &dec->fmt_in);
  free(dec->fmt_out.p_extra);
  dec->fmt_out.p_extra = nullptr;
  dec->fmt_out.i_extra = 0;
  dec->fmt_out.i_cat = VIDEO_ES;
  dec->fmt_out.i_codec = s->planar ? VLC_CODEC_I420 : VLC_CODEC_YUYV;
  video_format_t& video = dec->fmt_out.video;
  video.i_chroma = dec->fmt_out.i_codec;
  video.i_width = video.i_visible_width = s->layout.width;
  video.i_height = video.i_visible_height = s->layout.height;
  video.i_x_offset = video.i_y_offset = 0;
  video.i_bits_per_pixel = s->planar ? 12 : 16;
  video.orientation = ORIENT_NORMAL;
  // The container's pixel aspect (a vprp chunk's), else the standard one of the capture size.
  if (video.i_sar_num == 0 || video.i_sar_den == 0) {
    video.i_sar_num = static_cast<unsigned>(standard.num);
    video.i_sar_den = static_cast<unsigned>(standard.den);
  }
  msg_Dbg(dec, "decoding %ux%u DRK1 to %s, pixel aspect %u:%u, stream flags 0x%08x, %s",
          s->layout.width, s->layout.height, s->planar ? "I420" : "YUY2", video.i_sar_num,
          video.i_sar_den, stream.stream_flags, drkplay1_version());
  dec->pf_decode = Decode;
  dec->pf_flush = Flush;
  dec->p_sys = reinterpret_cast<decoder_sys_t*>(s.release());
  return VLC_SUCCESS;
}

void CloseDecoder(vlc_object_t* object) {
  decoder_t* dec = reinterpret_cast<decoder_t*>(object);
  auto* s = reinterpret_cast<DecoderState*>(dec->p_sys);
  if (s != nullptr && s->badFrames != 0) {
    msg_Warn(dec, "%" PRIu64 " of %" PRIu64 " frames could not be decoded", s->badFrames,
             s->frames);
  }
  delete s;
  dec->p_sys = nullptr;
}

}  // namespace drk::vlc
