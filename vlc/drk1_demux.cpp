// SPDX-License-Identifier: BSD-2-Clause
//
// The DRK1 AVI demuxer: VLC's avi demuxer drops biXPelsPerMeter and biYPelsPerMeter of the video
// format record (the stream flags and the chroma mode), so DRK1 AVIs are read here with media/'s
// AVI reader, which keeps the whole record and hands it to the decoder as the stream's extra data,
// with the vprp chunk's display aspect, and its field order on every frame's block. Every other
// file (packed YUY2 AVIs too) is left to VLC.
//
// The video and every audio stream are sent in time order, chunk by chunk, from the reader's
// index; every DRK1 frame is a key frame, so a seek lands on the frame that holds the time asked
// for. The sound goes to VLC's own decoders, its format tag mapped as VLC's avi demuxer maps it.
// VLC's common header first: the others need it.
#include "vlc/drk1_vlc.h"

#include <vlc_demux.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/fields.h"
#include "vlc/drk1_avi.h"

namespace drk::vlc {
namespace {

namespace riff = drk::media::riff;
using drk::media::AviFile;
using drk::media::AviFrame;
using drk::media::FieldOrder;

// What is peeked of a file to tell a DRK1 AVI: the headers list of every capture lies within it.
inline constexpr std::size_t kProbeBytes = 64 * 1024;

// One stream as sent: its elementary stream in VLC and its chunks' times.
struct Track {
  es_out_id_t* es = nullptr;
  bool video = false;
  ChunkTimes times;
};

struct DemuxState {
  AviFile avi;
  drk::media::FilePtr file;
  std::vector<Track> tracks;
  mtime_t length = 0;  // of the video
  mtime_t time = 0;    // the start of the latest chunk sent
  std::uint64_t failedReads = 0;
};

void AddVideo(demux_t* demux, DemuxState& s) {
  const AviFile& avi = s.avi;
  const int width = avi.header.width;
  const int height = avi.header.height < 0 ? -avi.header.height : avi.header.height;
  es_format_t fmt;
  es_format_Init(&fmt, VIDEO_ES, kCodecDrk1);
  fmt.i_original_fourcc = kCodecDrk1;
  fmt.video.i_width = fmt.video.i_visible_width = static_cast<unsigned>(width);
  fmt.video.i_height = fmt.video.i_visible_height = static_cast<unsigned>(height);
  fmt.video.i_bits_per_pixel = avi.header.bitCount;
  fmt.video.i_frame_rate = avi.rate;
  fmt.video.i_frame_rate_base = avi.scale;
  // The pixel aspect of a vprp chunk's display aspect; without one the decoder gives the
  // standard one of the capture size.
  if (avi.displayAspect.num != 0 && avi.displayAspect.den != 0 && width > 0 && height > 0) {
    const drk::media::Ratio par = drk::media::PixelAspectFor(avi.displayAspect, width, height);
    fmt.video.i_sar_num = static_cast<unsigned>(par.num);
    fmt.video.i_sar_den = static_cast<unsigned>(par.den);
  }
  // The whole format record, as the strf chunk stores it.
  fmt.p_extra = malloc(avi.format.size());
  if (fmt.p_extra != nullptr) {
    std::memcpy(fmt.p_extra, avi.format.data(), avi.format.size());
    fmt.i_extra = avi.format.size();
  }
  msg_Dbg(demux,
          "video: %dx%d DRK1 at %u/%u frames a second, %zu frames, a format record of %zu "
          "bytes, stream flags 0x%08x, chroma mode %d, vprp display aspect %d:%d, %d fields",
          width, height, avi.rate, avi.scale, avi.frames.size(), avi.format.size(),
          static_cast<unsigned>(avi.header.xPelsPerMeter), avi.header.yPelsPerMeter,
          avi.displayAspect.num, avi.displayAspect.den, avi.fieldsPerFrame);
  Track track;
  track.video = true;
  track.times = VideoTimes(avi);
  s.length = track.times.starts.back();
  track.es = es_out_Add(demux->out, &fmt);
  es_format_Clean(&fmt);
  if (track.es != nullptr) s.tracks.push_back(std::move(track));
}

void AddAudio(demux_t* demux, DemuxState& s, const drk::media::AviStream& stream) {
  const drk::media::WaveFormat& wave = stream.wave;
  Track track;
  if (!AudioTimes(stream, &track.times)) {
    msg_Warn(demux, "audio stream %02d: its header states no rate; left out", stream.number);
    return;
  }
  es_format_t fmt;
  es_format_Init(&fmt, AUDIO_ES, AudioCodec(wave.subFormat, wave.bitsPerSample));
  fmt.audio.i_channels = wave.channels;
  fmt.audio.i_rate = wave.samplesPerSec;
  fmt.audio.i_blockalign = wave.blockAlign;
  fmt.audio.i_bitspersample = wave.bitsPerSample;
  fmt.i_bitrate = wave.avgBytesPerSec * 8;
  // The codec's own data after WAVEFORMATEX (cbSize bytes; the extensible record's tail).
  const std::vector<std::uint8_t>& record = stream.format;
  if (record.size() > 18) {
    const std::size_t extra =
        std::min<std::size_t>(riff::Le16(record.data() + 16), record.size() - 18);
    if (extra > 0 && wave.formatTag != drk::media::kWaveFormatExtensible) {
      fmt.p_extra = malloc(extra);
      if (fmt.p_extra != nullptr) {
        std::memcpy(fmt.p_extra, record.data() + 18, extra);
        fmt.i_extra = extra;
      }
    }
  }
  if (!stream.name.empty()) fmt.psz_description = strdup(stream.name.c_str());
  msg_Dbg(demux, "audio stream %02d: %s, %u channels at %u Hz, %u bits, %zu chunks", stream.number,
          drk::media::WaveFormatName(wave.subFormat).c_str(), wave.channels, wave.samplesPerSec,
          wave.bitsPerSample, stream.chunks.size());
  track.es = es_out_Add(demux->out, &fmt);
  es_format_Clean(&fmt);
  if (track.es != nullptr) s.tracks.push_back(std::move(track));
}

// The track whose next chunk starts first, or none when every track has ended.
Track* NextTrack(DemuxState& s) {
  std::vector<const ChunkTimes*> times;
  for (const Track& t : s.tracks) times.push_back(&t.times);
  const int next = NextStream(times);
  return next < 0 ? nullptr : &s.tracks[static_cast<std::size_t>(next)];
}

int Demux(demux_t* demux) {
  auto* s = reinterpret_cast<DemuxState*>(demux->p_sys);
  Track* track = NextTrack(*s);
  if (track == nullptr) return VLC_DEMUXER_EOF;
  const std::size_t index = track->times.next++;
  const AviFrame& chunk = (*track->times.chunks)[index];
  const mtime_t start = track->times.starts[index];
  s->time = start;
  es_out_SetPCR(demux->out, VLC_TS_0 + start);
  block_t* block = block_Alloc(chunk.size);
  if (block == nullptr) return VLC_DEMUXER_EGENERIC;
  if (!riff::ReadAt(s->file.get(), chunk.offset, block->p_buffer, chunk.size)) {
    block_Release(block);
    // The reader keeps only chunks inside the file; one that cannot be read now is skipped.
    if (s->failedReads++ == 0) {
      msg_Warn(demux, "a chunk at byte %" PRIu64 " cannot be read; skipped", chunk.offset);
    }
    return VLC_DEMUXER_SUCCESS;
  }
  block->i_pts = block->i_dts = VLC_TS_0 + start;
  block->i_length = track->times.starts[index + 1] - start;
  if (track->video) {
    block->i_flags |= BLOCK_FLAG_TYPE_I;
    // The field order of the vprp chunk, for frames that do not split their fields.
    if (s->avi.fieldOrder == FieldOrder::kTopFirst) block->i_flags |= BLOCK_FLAG_TOP_FIELD_FIRST;
    if (s->avi.fieldOrder == FieldOrder::kBottomFirst) {
      block->i_flags |= BLOCK_FLAG_BOTTOM_FIELD_FIRST;
    }
  }
  es_out_Send(demux->out, track->es, block);
  return VLC_DEMUXER_SUCCESS;
}

// Every track from the chunk that holds `time` on: the video frame shown then, the sound chunk
// playing then.
void SeekTo(DemuxState& s, mtime_t time) {
  for (Track& t : s.tracks) SeekTimes(&t.times, time);
  s.time = time < 0 ? 0 : time;
}

int Control(demux_t* demux, int query, va_list args) {
  auto* s = reinterpret_cast<DemuxState*>(demux->p_sys);
  switch (query) {
    case DEMUX_CAN_SEEK:
      *va_arg(args, bool*) = true;
      return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
      *va_arg(args, int64_t*) = s->length;
      return VLC_SUCCESS;
    case DEMUX_GET_TIME:
      *va_arg(args, int64_t*) = s->time;
      return VLC_SUCCESS;
    case DEMUX_SET_TIME: {
      const int64_t time = va_arg(args, int64_t);
      SeekTo(*s, time);
      return VLC_SUCCESS;
    }
    case DEMUX_GET_POSITION:
      *va_arg(args, double*) = s->length > 0 ? static_cast<double>(s->time) / s->length : 0.0;
      return VLC_SUCCESS;
    case DEMUX_SET_POSITION: {
      const double position = va_arg(args, double);
      SeekTo(*s, static_cast<mtime_t>(position * static_cast<double>(s->length)));
      return VLC_SUCCESS;
    }
    case DEMUX_GET_FPS:
      *va_arg(args, double*) = s->avi.FramesPerSecond();
      return VLC_SUCCESS;
    default:
      // Pausing, pacing and the caching delay are the input stream's.
      return demux_vaControlHelper(demux->s, 0, -1, 0, 1, query, args);
  }
}

}  // namespace

int OpenDemux(vlc_object_t* object) {
  demux_t* demux = reinterpret_cast<demux_t*>(object);
  const std::uint8_t* peek = nullptr;
  const ssize_t peeked = vlc_stream_Peek(demux->s, &peek, kProbeBytes);
  if (peeked < 12 || !IsDrk1AviHead(peek, static_cast<std::size_t>(peeked))) {
    return VLC_EGENERIC;
  }
  // media/'s reader reads files; anything else (a network stream) is left to VLC's avi demuxer.
  if (demux->psz_file == nullptr) {
    msg_Warn(demux,
             "a DRK1 AVI that is not a local file: left to VLC's avi demuxer, which loses "
             "its stream flags");
    return VLC_EGENERIC;
  }
  auto state = std::make_unique<DemuxState>();
  std::string error;
  if (!drk::media::ReadAvi(demux->psz_file, &state->avi, &state->file, &error)) {
    msg_Err(demux, "%s: %s", demux->psz_file, error.c_str());
    return VLC_EGENERIC;
  }
  if (!state->avi.damage.empty()) {
    msg_Warn(demux, "%s: %s; it plays to its last whole frame (%zu frames)", demux->psz_file,
             state->avi.damage.c_str(), state->avi.frames.size());
  }
  if (state->avi.header.bitCount == 0 || state->avi.header.width <= 0 ||
      state->avi.header.height == 0) {
    msg_Err(demux, "%s: the video format record gives no picture size", demux->psz_file);
    return VLC_EGENERIC;
  }
  demux->p_sys = reinterpret_cast<demux_sys_t*>(state.get());
  AddVideo(demux, *state);
  for (const drk::media::AviStream& stream : state->avi.streams) {
    if (stream.audio) {
      AddAudio(demux, *state, stream);
    } else {
      msg_Dbg(demux, "stream %02d: not sound; left out", stream.number);
    }
  }
  if (state->tracks.empty()) {
    msg_Err(demux, "%s: no stream to play", demux->psz_file);
    demux->p_sys = nullptr;
    return VLC_EGENERIC;
  }
  demux->pf_demux = Demux;
  demux->pf_control = Control;
  state.release();
  return VLC_SUCCESS;
}

void CloseDemux(vlc_object_t* object) {
  demux_t* demux = reinterpret_cast<demux_t*>(object);
  delete reinterpret_cast<DemuxState*>(demux->p_sys);
  demux->p_sys = nullptr;
}

vlc_fourcc_t AudioCodec(std::uint16_t tag, std::uint16_t bitsPerSample) {
  switch (tag) {
    case 0x0001:  // PCM
      return vlc_fourcc_GetCodecAudio(VLC_FOURCC('a', 'r', 'a', 'w'), bitsPerSample);
    case 0x0003:  // IEEE float
      return vlc_fourcc_GetCodecAudio(VLC_FOURCC('a', 'f', 'l', 't'), bitsPerSample);
    case 0x0002:
      return VLC_CODEC_ADPCM_MS;
    case 0x0006:
      return VLC_CODEC_ALAW;
    case 0x0007:
      return VLC_CODEC_MULAW;
    case 0x0011:
      return VLC_CODEC_ADPCM_IMA_WAV;
    case 0x0050:  // MPEG-1 layers 1 and 2
    case 0x0055:  // MPEG layer 3
      return VLC_CODEC_MPGA;
    case 0x00FF:
    case 0x1600:
    case 0x706D:  // AAC
      return VLC_CODEC_MP4A;
    case 0x0160:
      return VLC_CODEC_WMA1;
    case 0x0161:
      return VLC_CODEC_WMA2;
    case 0x2000:
      return VLC_CODEC_A52;
    case 0x2001:
      return VLC_CODEC_DTS;
    default:
      return VLC_FOURCC('m', 's', static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF));
  }
}

}  // namespace drk::vlc
