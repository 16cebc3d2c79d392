#include "tools/drkplay/ffmpeg_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "media/audio.h"
#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/partial_outputs.h"
#include "media/pixel_convert.h"
#include "media/scaler.h"

namespace drk::tool {

using media::Interlaced;
using media::MakeFieldScaler;
using media::ScaleFields;

using media::AudioFeed;
using media::AudioPacket;
using media::AviStream;
using media::FindNamedOutput;
using media::FlipFrame;
using media::FrameToRgb;
using media::kWaveFormatExtensible;
using media::kWaveFormatFloat;
using media::kWaveFormatPcm;
using media::NamedOutput;
using media::PackedToPlanar422;
using media::WaveFormat;
using media::WaveFormatName;
namespace riff = media::riff;
namespace {

// The muxer, the name users know and the default video encoder of each container.
struct Container {
  const char* muxer;
  const char* name;
  const char* encoder;
};

Container ContainerOf(SinkKind kind) {
  switch (kind) {
    case SinkKind::kMp4:
      return {"mp4", "MP4", "libx264"};
    case SinkKind::kMov:
      return {"mov", "QuickTime", "prores_ks"};
    default:
      return {"matroska", "Matroska", "ffv1"};
  }
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The codec of an AVI audio stream's WAVEFORMATEX: PCM and float by their bits, the rest through
// FFmpeg's table of RIFF tags.
AVCodecID AudioCodecId(const WaveFormat& w) {
  const std::uint16_t tag = w.subFormat;
  if (tag == kWaveFormatPcm) {
    switch (w.bitsPerSample) {
      case 8:
        return AV_CODEC_ID_PCM_U8;
      case 16:
        return AV_CODEC_ID_PCM_S16LE;
      case 24:
        return AV_CODEC_ID_PCM_S24LE;
      case 32:
        return AV_CODEC_ID_PCM_S32LE;
      default:
        return AV_CODEC_ID_NONE;
    }
  }
  if (tag == kWaveFormatFloat) {
    return w.bitsPerSample == 64   ? AV_CODEC_ID_PCM_F64LE
           : w.bitsPerSample == 32 ? AV_CODEC_ID_PCM_F32LE
                                   : AV_CODEC_ID_NONE;
  }
  const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(tags, tag);
}

bool IsPcm(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d != nullptr && std::strncmp(d->name, "pcm_", 4) == 0;
}

// The codec parameters of an AVI audio stream, as FFmpeg names them.
bool AudioParameters(const AviStream& stream, AVCodecParameters* par) {
  const WaveFormat& w = stream.wave;
  const AVCodecID id = AudioCodecId(w);
  if (id == AV_CODEC_ID_NONE || w.channels == 0 || w.samplesPerSec == 0) return false;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = id;
  par->sample_rate = static_cast<int>(w.samplesPerSec);
  av_channel_layout_default(&par->ch_layout, w.channels);
  par->bits_per_coded_sample = w.bitsPerSample;
  par->block_align = w.blockAlign;
  par->bit_rate = static_cast<std::int64_t>(w.avgBytesPerSec) * 8;
  // The codec's own setup data follows cbSize (extensible records hold their layout there).
  const std::size_t extra =
      stream.format.size() >= 18
          ? std::min<std::size_t>(riff::Le16(stream.format.data() + 16), stream.format.size() - 18)
          : 0;
  if (!IsPcm(id) && w.formatTag != kWaveFormatExtensible && extra > 0) {
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    std::memcpy(par->extradata, stream.format.data() + 18, extra);
    par->extradata_size = static_cast<int>(extra);
  }
  return true;
}

AVRational StreamTimeBase(const AviStream& stream) {
  AVRational r;
  av_reduce(&r.num, &r.den, stream.stream.scale, stream.stream.rate, INT32_MAX);
  return r;
}

// The planes Prepare makes from each layout: 4:2:2 and 4:2:0 and 4:1:0 YUV as they are, RGB (of
// any depth) as 24-bit RGB.
AVPixelFormat PreparedFormat(const NamedOutput& format) {
  const drk::OutputFormat& p = *format.picture;
  switch (p.family) {
    case OutputFamily::kPacked:
      return AV_PIX_FMT_YUV422P;
    case OutputFamily::kPlanar:
      return p.chromaStep == 2 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV410P;
    case OutputFamily::kRgb:
    case OutputFamily::kEightBit:
      return AV_PIX_FMT_RGB24;
  }
  return AV_PIX_FMT_NONE;
}

// The field order as FFmpeg tags a stream: stacked fields are a progressive picture.
AVFieldOrder FieldOrderOf(FieldOrder fields) {
  switch (fields) {
    case FieldOrder::kTopFirst:
      return AV_FIELD_TT;
    case FieldOrder::kBottomFirst:
      return AV_FIELD_BB;
    case FieldOrder::kProgressive:
    case FieldOrder::kStacked:
      return AV_FIELD_PROGRESSIVE;
    case FieldOrder::kUnknown:
      break;
  }
  return AV_FIELD_UNKNOWN;
}

bool Supports(const AVPixelFormat* list, AVPixelFormat format) {
  for (; list != nullptr && *list != AV_PIX_FMT_NONE; ++list) {
    if (*list == format) return true;
  }
  return list == nullptr;  // an encoder that names none takes what it is given
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// One audio stream of the input in the output: copied packets, or decoded, resampled to the
// encoder's sample format and encoded.
struct SoundTrack {
  AVStream* stream = nullptr;
  AVRational inputTimeBase{1, 1};
  bool copy = true;
  CodecContextPtr decoder;
  CodecContextPtr encoder;
  SwrPtr resampler;
  FifoPtr fifo;
  FramePtr decoded;
  FramePtr frame;            // one encoder frame
  std::int64_t nextPts = 0;  // in samples of the encoder
  bool started = false;
};

class FfmpegSink final : public FrameSink {
 public:
  explicit FfmpegSink(const SinkSettings& s) : s_(s) {}
  ~FfmpegSink() override { Close(true); }

  bool Open(std::string* error) override {
    av_log_set_level(s_.quiet ? AV_LOG_QUIET : AV_LOG_ERROR);
    const Container container = ContainerOf(s_.kind);
    if (avformat_alloc_output_context2(&format_, nullptr, container.muxer, s_.path.c_str()) < 0 ||
        format_ == nullptr) {
      *error = std::string("FFmpeg cannot write ") + container.name;
      return false;
    }
    if (!OpenVideo(error) || !OpenSound(error)) return false;
    // FFmpeg writes through our own file, which is put under its name when complete.
    if (!output_.Open(s_.path, error)) return false;
    if (!OpenFileIo()) return NoMemory(error);
    AVDictionary* options = nullptr;
    // A pipe cannot go back to the index at the start: MP4 and QuickTime are written in fragments
    // there.
    const bool movie = s_.kind == SinkKind::kMp4 || s_.kind == SinkKind::kMov;
    if (movie && !output_.Seekable()) {
      av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    }
    int result = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (result < 0) {
      *error = "FFmpeg cannot begin the file: " + AvError(result);
      return false;
    }
    packet_.reset(av_packet_alloc());
    input_.reset(av_packet_alloc());
    if (packet_ == nullptr || input_ == nullptr) return NoMemory(error);
    return true;
  }

  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string*) const override {
    const NamedOutput& format = *s_.format;
    const std::size_t w = static_cast<std::size_t>(s_.width);
    const std::size_t h = static_cast<std::size_t>(s_.height);
    const drk::OutputFormat& p = *format.picture;
    switch (p.family) {
      case OutputFamily::kPacked:
        packet->resize(2 * w * h);
        PackedToPlanar422(frame, p.planeOrder == PlaneOrder::kUyvy, s_.width, s_.height,
                          packet->data(), !topRowFirst);
        return true;
      case OutputFamily::kPlanar: {
        // Y, U, V whatever the codec's plane order.
        const std::int64_t stride = RowBytes(p, s_.width);
        packet->resize(CodecFrameBytes(format, s_.width, s_.height));
        std::uint8_t* to = packet->data();
        for (const int plane : {0, UPlane(p), VPlane(p)}) {
          const auto bytes = static_cast<std::size_t>(PlaneBytes(p, plane, stride, s_.height));
          std::memcpy(to, frame + PlaneOffset(p, plane, stride, s_.height), bytes);
          to += bytes;
        }
        // The planes keep their sizes, whichever order U and V came in.
        if (!topRowFirst) FlipFrame(format, s_.width, s_.height, packet->data());
        return true;
      }
      case OutputFamily::kRgb:
      case OutputFamily::kEightBit:
        packet->resize(3 * w * h);
        FrameToRgb(format, s_.width, s_.height, frame, s_.palette, packet->data());
        if (!topRowFirst) FlipFrame(*FindNamedOutput("rgb24"), s_.width, s_.height, packet->data());
        return true;
    }
    return true;
  }

  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    const double end = static_cast<double>(framesWritten_ + 1) * s_.scale / s_.rate;
    if (!WriteSound(end, error)) return false;
    // One picture buffer, used again once the encoder has let go of it.
    AVFrame* frame = picture_.get();
    if (av_frame_make_writable(frame) < 0) return NoMemory(error);
    std::uint8_t* planes[4] = {};
    int lines[4] = {};
    av_image_fill_arrays(planes, lines, packet.data(), prepared_, s_.width, s_.height, 1);
    if (scaler_ != nullptr) {
      ScaleFields(scaler_, s_.fields, prepared_, planes, lines, s_.height,
                  static_cast<AVPixelFormat>(frame->format), frame->data, frame->linesize,
                  s_.height);
    } else {
      av_image_copy(frame->data, frame->linesize, const_cast<const std::uint8_t**>(planes), lines,
                    prepared_, s_.width, s_.height);
    }
    frame->pts = static_cast<std::int64_t>(framesWritten_++);
    frame->interlaced_frame = interlacedCoding_ ? 1 : 0;
    frame->top_field_first = s_.fields == FieldOrder::kTopFirst ? 1 : 0;
    frame->sample_aspect_ratio = video_->sample_aspect_ratio;
    return Encode(video_.get(), videoStream_, frame, error);
  }

  std::string Coding() const override { return coding_; }

  bool Finish(std::string* error) override {
    if (!WriteSound(std::numeric_limits<double>::infinity(), error)) return false;
    if (!Encode(video_.get(), videoStream_, nullptr, error)) return false;
    for (SoundTrack& t : sound_) {
      if (!t.copy && (!DecodeSound(t, nullptr, error) || !EncodeSound(t, true, error))) {
        return false;
      }
    }
    int result = av_write_trailer(format_);
    if (result < 0) {
      *error = "FFmpeg cannot complete the file: " + AvError(result);
      return false;
    }
    avio_flush(format_->pb);
    if (format_->pb->error < 0) {
      *error = "cannot write: " + AvError(format_->pb->error);
      return false;
    }
    Close(false);
    return output_.Commit(error);
  }

 private:
  static bool NoMemory(std::string* error) {
    *error = "out of memory";
    return false;
  }

  bool OpenVideo(std::string* error) {
    const bool mp4 = s_.kind == SinkKind::kMp4;
    const std::string name = !s_.codec.empty() ? s_.codec : ContainerOf(s_.kind).encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
      *error = "FFmpeg offers no video encoder \"" + name + "\"";
      return false;
    }
    if (!FfmpegContainerHolds(s_.kind, name, error)) return false;
    prepared_ = PreparedFormat(*s_.format);
    AVPixelFormat target = prepared_;
    // MP4 is for players: 4:2:0 where the encoder has it. Matroska keeps the decoded picture.
    if (mp4 && Supports(codec->pix_fmts, AV_PIX_FMT_YUV420P)) target = AV_PIX_FMT_YUV420P;
    // ProRes 422 HQ codes 10-bit 4:2:2.
    const bool prores = codec->id == AV_CODEC_ID_PRORES;
    if (prores && Supports(codec->pix_fmts, AV_PIX_FMT_YUV422P10)) target = AV_PIX_FMT_YUV422P10;
    if (!Supports(codec->pix_fmts, target)) {
      target = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, prepared_, 0, nullptr);
    }
    if (target != prepared_) {
      // Field by field for interlaced pictures: 4:2:0 chroma of one field's rows only.
      scaler_ = MakeFieldScaler(s_.fields, s_.width, s_.height, prepared_, s_.width, s_.height,
                                target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
      if (scaler_ == nullptr) {
        *error = std::string("cannot convert the pictures to ") + av_get_pix_fmt_name(target) +
                 " for " + name;
        return false;
      }
    }
    video_.reset(avcodec_alloc_context3(codec));
    if (video_ == nullptr) return NoMemory(error);
    AVCodecContext* c = video_.get();
    c->width = s_.width;
    c->height = s_.height;
    c->pix_fmt = target;
    av_reduce(&c->time_base.num, &c->time_base.den, s_.scale, s_.rate, INT32_MAX);
    c->framerate = av_inv_q(c->time_base);
    c->sample_aspect_ratio = {s_.pixelAspect.num, s_.pixelAspect.den};
    c->field_order = FieldOrderOf(s_.fields);
    // Interlaced coding needs whole chroma rows in each field: 4:2:0 at a height that is a
    // multiple of 4 (720 x 486 is not; its pictures are coded as frames, tagged with their order).
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(target);
    interlacedCoding_ =
        Interlaced(s_.fields) && layout != nullptr && s_.height % (2 << layout->log2_chroma_h) == 0;
    if (interlacedCoding_) {
      // Interlaced coding (x264's --interlaced, MPEG-2's field pictures): each field predicted
      // and transformed as a field.
      c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      // libx264 takes the field order from its own parameters only (top first otherwise).
      if (std::strcmp(codec->name, "libx264") == 0) {
        av_opt_set(c->priv_data, "x264-params",
                   s_.fields == FieldOrder::kTopFirst ? "tff=1" : "bff=1", 0);
      }
    }
    // The codec's YUV is BT.601 at limited range (and libswscale's RGB to YUV makes the same):
    // said in the file, since players take pictures of this size for BT.709 otherwise.
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(target);
    if (described != nullptr && (described->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
      c->color_range = AVCOL_RANGE_MPEG;
      c->colorspace = AVCOL_SPC_SMPTE170M;
      c->color_primaries = AVCOL_PRI_SMPTE170M;
      c->color_trc = AVCOL_TRC_SMPTE170M;
    }
    c->thread_count = s_.threads;  // --threads, as for the decoding
    if (codec->id == AV_CODEC_ID_FFV1) {
      // Version 3 codes slices of the picture on several threads, each slice checked by a CRC.
      // 12 slices (4 x 3) keep a dozen threads busy on one picture, where the encoder's own
      // choice of 4 keeps four; the file is no larger.
      av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
      c->level = 3;
      c->slices = 12;
    }
    if (prores && std::strcmp(codec->name, "prores_ks") == 0) {
      av_opt_set_int(c->priv_data, "profile", 3, 0);  // 422 HQ
    }
    const int crf = s_.crf >= 0 ? s_.crf : codec->id == AV_CODEC_ID_H264 ? 18 : -1;
    if (crf >= 0 && av_opt_set_int(c->priv_data, "crf", crf, 0) < 0) {
      *error = "--crf: the encoder " + name + " has no constant rate factor";
      return false;
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
      *error = "FFmpeg cannot open the encoder " + name + ": " + AvError(result);
      return false;
    }
    coding_ = avcodec_get_name(codec->id);
    if (coding_ != codec->name) coding_ += std::string(" (") + codec->name + ")";
    coding_ += std::string(", ") + av_get_pix_fmt_name(target);
    picture_.reset(av_frame_alloc());
    if (picture_ == nullptr) return NoMemory(error);
    picture_->format = target;
    picture_->width = s_.width;
    picture_->height = s_.height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) return NoMemory(error);
    videoStream_ = avformat_new_stream(format_, nullptr);
    if (videoStream_ == nullptr) return NoMemory(error);
    videoStream_->time_base = c->time_base;
    videoStream_->avg_frame_rate = c->framerate;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    result = avcodec_parameters_from_context(videoStream_->codecpar, c);
    if (result < 0) {
      *error = "FFmpeg: " + AvError(result);
      return false;
    }
    return true;
  }

  bool OpenSound(std::string* error) {
    AudioFeed* feed = s_.audio;
    const bool mp4 = s_.kind == SinkKind::kMp4;
    for (std::size_t t = 0; feed != nullptr && t < feed->TrackCount(); ++t) {
      const AviStream& in = feed->Stream(t);
      std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(
          avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
      if (par == nullptr) return NoMemory(error);
      // Matroska and QuickTime take the sound as it is; MP4 gets AAC, from whatever FFmpeg can
      // decode.
      const bool carried = AudioParameters(in, par.get()) &&
                           (mp4 ? avcodec_find_decoder(par->codec_id) != nullptr
                                : avformat_query_codec(format_->oformat, par->codec_id,
                                                       FF_COMPLIANCE_UNOFFICIAL) == 1);
      if (!carried) {
        std::fprintf(stderr,
                     "drkplay: %s: warning: the sound of stream %d (%s) cannot be carried into %s; "
                     "it is left out\n",
                     s_.path.c_str(), in.number, WaveFormatName(in.wave.formatTag).c_str(),
                     ContainerOf(s_.kind).name);
        trackOf_.push_back(-1);
        continue;
      }
      SoundTrack track;
      track.inputTimeBase = StreamTimeBase(in);
      track.copy = !mp4;
      track.stream = avformat_new_stream(format_, nullptr);
      if (track.stream == nullptr) return NoMemory(error);
      if (track.copy) {
        if (avcodec_parameters_copy(track.stream->codecpar, par.get()) < 0) return NoMemory(error);
        track.stream->time_base = track.inputTimeBase;
      } else if (!OpenTranscoder(track, par.get(), error)) {
        return false;
      }
      trackOf_.push_back(static_cast<int>(sound_.size()));
      sound_.push_back(std::move(track));
    }
    return true;
  }

  // The decoder of the input's sound, a resampler to the encoder's format and the AAC encoder.
  bool OpenTranscoder(SoundTrack& t, const AVCodecParameters* par, std::string* error) {
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (encoder == nullptr) {
      *error = "FFmpeg offers no AAC encoder";
      return false;
    }
    t.decoder.reset(avcodec_alloc_context3(decoder));
    t.encoder.reset(avcodec_alloc_context3(encoder));
    if (t.decoder == nullptr || t.encoder == nullptr) return NoMemory(error);
    t.decoder->pkt_timebase = t.inputTimeBase;
    if (avcodec_parameters_to_context(t.decoder.get(), par) < 0 ||
        avcodec_open2(t.decoder.get(), decoder, nullptr) < 0) {
      *error =
          std::string("FFmpeg cannot decode the ") + avcodec_get_name(par->codec_id) + " sound";
      return false;
    }
    AVCodecContext* e = t.encoder.get();
    // The input's rate where AAC has it, else the nearest AAC rate above it (48 kHz at most).
    int rate = par->sample_rate;
    const int* rates = encoder->supported_samplerates;
    bool supported = rates == nullptr;
    int best = 0;
    for (const int* r = rates; r != nullptr && *r != 0; ++r) {
      if (*r == rate) supported = true;
      if (*r >= rate && (best == 0 || *r < best)) best = *r;
    }
    if (!supported) rate = best != 0 ? best : 48000;
    e->sample_rate = rate;
    e->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&e->ch_layout, par->ch_layout.nb_channels);
    e->bit_rate = 64000 * std::min(par->ch_layout.nb_channels, 2) +
                  48000 * std::max(par->ch_layout.nb_channels - 2, 0);
    e->time_base = {1, rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(e, encoder, nullptr);
    if (result < 0) {
      *error = "FFmpeg cannot open the AAC encoder: " + AvError(result);
      return false;
    }
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, par->ch_layout.nb_channels);
    SwrContext* swr = nullptr;
    result = swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout,
                                 t.decoder->sample_fmt, par->sample_rate, 0, nullptr);
    t.resampler.reset(swr);
    if (result < 0 || swr_init(swr) < 0) {
      *error = "FFmpeg cannot convert the sound for AAC";
      return false;
    }
    t.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, 4 * e->frame_size));
    t.decoded.reset(av_frame_alloc());
    t.frame.reset(av_frame_alloc());
    if (t.fifo == nullptr || t.decoded == nullptr || t.frame == nullptr) return NoMemory(error);
    t.frame->nb_samples = e->frame_size;
    t.frame->format = e->sample_fmt;
    t.frame->sample_rate = e->sample_rate;
    if (av_channel_layout_copy(&t.frame->ch_layout, &e->ch_layout) < 0 ||
        av_frame_get_buffer(t.frame.get(), 0) < 0) {
      return NoMemory(error);
    }
    t.stream->time_base = e->time_base;
    result = avcodec_parameters_from_context(t.stream->codecpar, e);
    if (result < 0) {
      *error = "FFmpeg: " + AvError(result);
      return false;
    }
    return true;
  }

  // Sends `frame` (nullptr: the end) to `codec` and writes every packet it gives to `stream`.
  bool Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string* error) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
      *error = "FFmpeg cannot encode: " + AvError(result);
      return false;
    }
    for (;;) {
      result = avcodec_receive_packet(codec, packet_.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        *error = "FFmpeg cannot encode: " + AvError(result);
        return false;
      }
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      result = av_interleaved_write_frame(format_, packet_.get());
      if (result < 0) {
        *error = "cannot write: " + AvError(result);
        return false;
      }
    }
  }

  // The sound up to `until` seconds, copied or encoded.
  bool WriteSound(double until, std::string* error) {
    if (s_.audio == nullptr) return true;
    while (s_.audio->Next(until, &sound_packet_, error)) {
      const int index = trackOf_[sound_packet_.track];
      if (index < 0) continue;
      SoundTrack& t = sound_[static_cast<std::size_t>(index)];
      AVPacket* p = input_.get();
      if (av_new_packet(p, static_cast<int>(sound_packet_.data.size())) < 0) return NoMemory(error);
      std::memcpy(p->data, sound_packet_.data.data(), sound_packet_.data.size());
      p->pts = p->dts = static_cast<std::int64_t>(sound_packet_.start);
      p->duration = static_cast<std::int64_t>(sound_packet_.units);
      p->flags |= AV_PKT_FLAG_KEY;
      if (t.copy) {
        av_packet_rescale_ts(p, t.inputTimeBase, t.stream->time_base);
        p->stream_index = t.stream->index;
        const int result = av_interleaved_write_frame(format_, p);
        if (result < 0) {
          *error = "cannot write: " + AvError(result);
          return false;
        }
        continue;
      }
      if (!t.started) {
        // The first sample's place on the time line, in the encoder's samples.
        t.nextPts = av_rescale_q(p->pts, t.inputTimeBase, t.encoder->time_base);
        t.started = true;
      }
      const bool ok = DecodeSound(t, p, error) && EncodeSound(t, false, error);
      av_packet_unref(p);
      if (!ok) return false;
    }
    return error->empty();
  }

  // Decodes `packet` (nullptr: the end) into the track's FIFO at the encoder's format.
  bool DecodeSound(SoundTrack& t, const AVPacket* packet, std::string* error) {
    int result = avcodec_send_packet(t.decoder.get(), packet);
    if (result < 0 && result != AVERROR_EOF) {
      // A damaged chunk of sound is left out; the pictures and the rest of the sound go on.
      return true;
    }
    for (;;) {
      result = avcodec_receive_frame(t.decoder.get(), t.decoded.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
      if (result < 0) return true;
      if (!Resample(t, t.decoded.get(), error)) return false;
      av_frame_unref(t.decoded.get());
    }
    if (packet == nullptr) return Resample(t, nullptr, error);
    return true;
  }

  bool Resample(SoundTrack& t, const AVFrame* in, std::string* error) {
    const int inSamples = in != nullptr ? in->nb_samples : 0;
    const int room = swr_get_out_samples(t.resampler.get(), inSamples);
    if (room <= 0) return true;
    std::uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, t.encoder->ch_layout.nb_channels, room,
                                           t.encoder->sample_fmt, 0) < 0) {
      return NoMemory(error);
    }
    const int got = swr_convert(
        t.resampler.get(), planes, room,
        in != nullptr ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr, inSamples);
    bool ok = got >= 0;
    if (ok && got > 0) {
      ok = av_audio_fifo_write(t.fifo.get(), reinterpret_cast<void**>(planes), got) == got;
    }
    av_freep(&planes[0]);
    av_freep(&planes);
    if (!ok) *error = "FFmpeg cannot convert the sound for AAC";
    return ok;
  }

  // Encodes whole frames from the FIFO, and at the end the rest and the encoder's delay.
  bool EncodeSound(SoundTrack& t, bool end, std::string* error) {
    AVCodecContext* e = t.encoder.get();
    while (av_audio_fifo_size(t.fifo.get()) >= e->frame_size ||
           (end && av_audio_fifo_size(t.fifo.get()) > 0)) {
      if (av_frame_make_writable(t.frame.get()) < 0) return NoMemory(error);
      const int n = std::min(av_audio_fifo_size(t.fifo.get()), e->frame_size);
      t.frame->nb_samples = n;
      av_audio_fifo_read(t.fifo.get(), reinterpret_cast<void**>(t.frame->data), n);
      t.frame->pts = t.nextPts;
      t.nextPts += n;
      if (!Encode(e, t.stream, t.frame.get(), error)) return false;
    }
    return !end || Encode(e, t.stream, nullptr, error);
  }

  // The muxer's I/O over output_'s descriptor: seeking where the output can.
  bool OpenFileIo() {
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) return false;
    fd_ = fileno(output_.Stream());
    const bool seekable = output_.Seekable();
    format_->pb = avio_alloc_context(buffer, kBufferBytes, 1, &fd_, nullptr, WriteToFile,
                                     seekable ? SeekInFile : nullptr);
    if (format_->pb == nullptr) {
      av_free(buffer);
      return false;
    }
    format_->pb->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
  }

  static int WriteToFile(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (int done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = n < 0 ? errno : EIO;
        media::NoteWriteFailure(code);
        return AVERROR(code);
      }
      done += static_cast<int>(n);
    }
    return size;
  }

  static std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat file {};
      return fstat(fd, &file) == 0 ? static_cast<std::int64_t>(file.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
  }

  void Close(bool abandon) {
    if (format_ != nullptr) {
      if (format_->pb != nullptr) {
        avio_flush(format_->pb);
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
      }
      avformat_free_context(format_);
      format_ = nullptr;
    }
    if (abandon) output_.Abandon();
    sws_freeContext(scaler_);
    scaler_ = nullptr;
  }

  SinkSettings s_;
  std::string coding_;  // the encoder and its pixel format, for the summary
  media::OutputFile output_;
  int fd_ = -1;  // output_'s descriptor, the muxer's I/O
  AVFormatContext* format_ = nullptr;
  CodecContextPtr video_;
  AVStream* videoStream_ = nullptr;
  AVPixelFormat prepared_ = AV_PIX_FMT_NONE;
  bool interlacedCoding_ = false;  // the encoder codes fields
  SwsContext* scaler_ = nullptr;
  FramePtr picture_;
  PacketPtr packet_;  // from the encoders
  PacketPtr input_;   // of the input's sound
  std::uint64_t framesWritten_ = 0;
  std::vector<SoundTrack> sound_;
  std::vector<int> trackOf_;  // the sound_ index of each feed track, -1 when left out
  AudioPacket sound_packet_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeFfmpegSink(const SinkSettings& settings) {
  return std::make_unique<FfmpegSink>(settings);
}

bool FfmpegHasVideoEncoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  return codec != nullptr && codec->type == AVMEDIA_TYPE_VIDEO;
}

bool FfmpegContainerHolds(SinkKind kind, const std::string& encoder, std::string* error) {
  const Container container = ContainerOf(kind);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  const AVOutputFormat* muxer = av_guess_format(container.muxer, nullptr, nullptr);
  if (codec == nullptr || muxer == nullptr) {
    *error = std::string("FFmpeg cannot write ") + encoder + " into " + container.name;
    return false;
  }
  if (avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1) return true;
  // Matroska and QuickTime also store any video that has a Video for Windows FourCC, under that
  // FourCC (Matroska's V_MS/VFW/FOURCC), as ffmpeg writes them; their tables leave those out.
  const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
  if (kind != SinkKind::kMp4 && av_codec_get_tag(riff, codec->id) != 0) return true;
  const std::string coding = avcodec_get_name(codec->id);
  *error = std::string("the ") + container.name + " container cannot hold " + encoder +
           (coding != encoder ? " (" + coding + ")" : "");
  return false;
}

}  // namespace drk::tool
