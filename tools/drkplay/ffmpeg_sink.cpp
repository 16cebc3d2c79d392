// SPDX-License-Identifier: BSD-2-Clause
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
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/audio.h"
#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/partial_outputs.h"
#include "media/pixel_convert.h"
#include "media/scaler.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/ffmpeg_ptr.h"
#include "tools/drkplay/framemd5.h"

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
using media::StreamHeader;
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
    case SinkKind::kNut:
      return {"nut", "NUT", "ffv1"};
    case SinkKind::kAviCoded:
      return {"avi", "AVI", "ffv1"};
    default:
      return {"matroska", "Matroska", "ffv1"};
  }
}

bool IsPcm(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d != nullptr && std::strncmp(d->name, "pcm_", 4) == 0;
}

// The rates and channel counts a sound can have: FFmpeg's channel layouts name 64 channels.
constexpr std::uint32_t kLowestSoundRate = 1000;
constexpr std::uint32_t kHighestSoundRate = 768000;
constexpr int kMostChannels = 64;

std::string Channels(int n) {
  return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

// Why the figures of a sound's headers cannot be those of any sound, or empty when they can: a
// rate outside 1 000 to 768 000 Hz, no channels or more than FFmpeg holds, PCM blocks that are
// not one sample of every channel, or PCM whose stream header times it at another rate than its
// format record (more than 1 % apart: the one sets the output's time line, the other the rate
// players play it at).
std::string ImplausibleSound(const AviStream& stream, AVCodecID id) {
  const WaveFormat& w = stream.wave;
  if (w.samplesPerSec < kLowestSoundRate || w.samplesPerSec > kHighestSoundRate) {
    return "its rate, " + std::to_string(w.samplesPerSec) + " Hz, is outside 1000 to 768000 Hz";
  }
  if (w.channels == 0 || w.channels > kMostChannels) {
    return "it states " + Channels(w.channels) + ", where FFmpeg holds 1 to " +
           std::to_string(kMostChannels);
  }
  const int bits = IsPcm(id) ? av_get_bits_per_sample(id) : 0;
  if (bits <= 0) return {};
  if (w.blockAlign != w.channels * bits / 8) {
    return "its blocks of " + std::to_string(w.blockAlign) + " bytes are not one sample of " +
           std::to_string(bits) + " bits for each of " + Channels(w.channels);
  }
  const StreamHeader& h = stream.stream;
  const double headerBytes = static_cast<double>(h.rate) / h.scale * h.sampleSize;
  const double formatBytes = static_cast<double>(w.samplesPerSec) * w.blockAlign;
  if (h.sampleSize != 0 && std::abs(headerBytes - formatBytes) > 0.01 * formatBytes) {
    return "its stream header times " + std::to_string(std::llround(headerBytes)) +
           " bytes a second where its format record states " +
           std::to_string(std::llround(formatBytes));
  }
  return {};
}

// Float samples held to full scale, and NaN made silence: what a player of the sound plays, and
// what the AAC encoder needs (it refuses NaN and takes minutes over huge values).
void ClipFloats(AVSampleFormat format, int channels, int samples, std::uint8_t** planes) {
  if (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT) return;
  const bool planar = format == AV_SAMPLE_FMT_FLTP;
  for (int p = 0; p < (planar ? channels : 1); ++p) {
    float* v = reinterpret_cast<float*>(planes[p]);
    const int n = planar ? samples : samples * channels;
    for (int i = 0; i < n; ++i)
      v[i] = v[i] >= -1.0f ? std::min(v[i], 1.0f) : v[i] < -1.0f ? -1.0f : 0.0f;
  }
}

// Bytes past the planes of a prepared picture: libswscale's vector code reads a little past the
// end of the rows it scales.
constexpr std::size_t kPlanePadding = AV_INPUT_BUFFER_PADDING_SIZE;
// The row alignment of pictures converted for the encoder (what libswscale's vector code wants).
constexpr int kPlaneAlign = 32;

// An output that keeps nothing: where a stream is tried on a muxer before the real file begins.
int DiscardPacket(void*, std::uint8_t*, int size) {
  return size;
}
std::int64_t DiscardSeek(void*, std::int64_t offset, int whence) {
  return whence == AVSEEK_SIZE ? -1 : offset;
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

// An AVChannelLayout that frees what a custom order allocates.
struct ChannelLayout {
  AVChannelLayout layout{};
  ChannelLayout() = default;
  ChannelLayout(ChannelLayout&& other) noexcept : layout(other.layout) { other.layout = {}; }
  ChannelLayout& operator=(ChannelLayout&& other) noexcept {
    std::swap(layout, other.layout);
    return *this;
  }
  ~ChannelLayout() { av_channel_layout_uninit(&layout); }
};

// Pictures of an intra-only encoder (FFV1 with every picture a key frame) coded on threads of
// their own, several at once: picture n goes to instance n % K of K identical encoders, each on a
// thread of its own, and the packets are taken back in picture order. FFV1 codes one picture at a
// time on its slices; two encoders keep the threads its slices leave idle busy with the next
// pictures. Each encoder has two picture buffers (slots), so that the next picture is copied and
// the last one's packets written while it codes.
class EncoderRing {
 public:
  // `encoders`: opened alike (the first is the sink's own and stays its).
  EncoderRing(std::vector<AVCodecContext*> encoders, const AVFrame& like)
      : encoders_(encoders.size()) {
    slots_.resize(2 * encoders.size());
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      Slot& slot = slots_[k];
      slot.encoder = encoders[k % encoders_];
      slot.frame.reset(av_frame_alloc());
      if (slot.frame == nullptr) continue;
      slot.frame->format = like.format;
      slot.frame->width = like.width;
      slot.frame->height = like.height;
      if (av_frame_get_buffer(slot.frame.get(), 0) < 0) slot.frame.reset();
    }
    for (std::size_t e = 0; e < encoders_; ++e) threads_.emplace_back([this, e] { Serve(e); });
  }
  ~EncoderRing() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  EncoderRing(const EncoderRing&) = delete;
  EncoderRing& operator=(const EncoderRing&) = delete;

  std::size_t Size() const { return slots_.size(); }
  // The picture buffer of the slot picture n goes to, once the picture before it there is coded;
  // nullptr when it could not be made. `packets` receives that earlier picture's packets.
  AVFrame* Take(std::uint64_t n, std::vector<PacketPtr>* packets, int* result) {
    Slot& slot = slots_[n % slots_.size()];
    Wait(slot, packets, result);
    return slot.frame.get();
  }
  // Codes the slot's picture (its pts set) on its encoder's thread.
  void Submit(std::uint64_t n) {
    Slot& slot = slots_[n % slots_.size()];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.queued = true;
    }
    wake_.notify_all();
  }
  // Waits for slot k and hands out what it coded.
  void Drain(std::size_t k, std::vector<PacketPtr>* packets, int* result) {
    Wait(slots_[k], packets, result);
  }

 private:
  struct Slot {
    AVCodecContext* encoder = nullptr;
    FramePtr frame;
    bool queued = false;
    std::vector<PacketPtr> packets;
    int result = 0;
  };

  void Wait(Slot& slot, std::vector<PacketPtr>* packets, int* result) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&slot] { return !slot.queued; });
    packets->swap(slot.packets);
    slot.packets.clear();
    *result = slot.result;
    slot.result = 0;
  }

  // Encoder e codes pictures e, e + K, e + 2K... in turn: those of slots e and e + K.
  void Serve(std::size_t e) {
    for (std::size_t k = e;; k = (k + encoders_) % slots_.size()) {
      Slot& slot = slots_[k];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this, &slot] { return stop_ || slot.queued; });
        if (!slot.queued) return;
      }
      std::vector<PacketPtr> packets;
      int result = avcodec_send_frame(slot.encoder, slot.frame.get());
      while (result >= 0) {
        PacketPtr packet(av_packet_alloc());
        if (packet == nullptr) {
          result = AVERROR(ENOMEM);
          break;
        }
        result = avcodec_receive_packet(slot.encoder, packet.get());
        if (result >= 0) packets.push_back(std::move(packet));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.packets = std::move(packets);
        slot.result = result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
        slot.queued = false;
      }
      done_.notify_all();
    }
  }

  std::size_t encoders_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;  // one an encoder
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stop_ = false;
};

// One audio stream of the input in the output: copied packets, or decoded, resampled to the
// encoder's sample format and encoded.
struct SoundTrack {
  const AviStream* input = nullptr;
  AVStream* stream = nullptr;
  AVRational inputTimeBase{1, 1};
  bool copy = true;
  bool dropped = false;  // left out from some point on, after FFmpeg refused it
  // PCM copied in blocks of one frame's samples, whatever the input's chunks hold: the samples
  // not yet written, where they start (in the input's units, a sample each) and the block size.
  bool reblock = false;
  std::size_t sampleBytes = 0;
  std::int64_t blockSamples = 0;
  std::vector<std::uint8_t> pending;
  std::int64_t pendingStart = 0;
  CodecContextPtr decoder;
  CodecContextPtr encoder;
  // The resampler of the frames the decoder gives, made for their layout, rate and format, and
  // made again when those change.
  SwrPtr resampler;
  ChannelLayout inLayout;
  int inRate = 0;
  int inFormat = AV_SAMPLE_FMT_NONE;
  FifoPtr fifo;
  FramePtr decoded;
  FramePtr frame;            // one encoder frame
  std::int64_t nextPts = 0;  // in samples of the encoder
  // Samples the encoder may still take: what reaches the end of the output's time line.
  std::int64_t samplesLeft = std::numeric_limits<std::int64_t>::max();
  bool started = false;
};

class FfmpegSink final : public FrameSink {
 public:
  explicit FfmpegSink(const SinkSettings& s) : s_(s) {}
  ~FfmpegSink() override { Close(true); }

  bool Open(std::string* error) override {
    const Container container = ContainerOf(s_.kind);
    if (avformat_alloc_output_context2(&format_, nullptr, container.muxer, s_.path.c_str()) < 0 ||
        format_ == nullptr) {
      *error = std::string("FFmpeg cannot write ") + container.name;
      return false;
    }
    if (!OpenVideo(error) || !OpenSound(error)) return false;
    if (s_.hashes != nullptr && !s_.hashes->Begin(error)) return false;
    // FFmpeg writes through our own file, which is put under its name when complete.
    if (s_.kind == SinkKind::kAviCoded
            ? !output_.OpenSeekable(
                  s_.path, "an AVI",
                  "its headers are completed at the end (write .mkv or .nut to a pipe)", error)
            : !output_.Open(s_.path, error)) {
      return false;
    }
    if (!OpenFileIo()) return NoMemory(error);
    AVDictionary* options = nullptr;
    // A pipe cannot go back to the index at the start: MP4 and QuickTime are written in fragments
    // there.
    const bool movie = s_.kind == SinkKind::kMp4 || s_.kind == SinkKind::kMov;
    if (movie && !output_.Seekable()) {
      av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    }
    // The container's tags (where the copy came from): QuickTime keeps names of its own only as
    // metadata keys (mdta).
    for (const auto& [name, value] : s_.tags)
      av_dict_set(&format_->metadata, name.c_str(), value.c_str(), 0);
    if (s_.kind == SinkKind::kMov && !s_.tags.empty()) {
      av_dict_set(&options, "movflags", "+use_metadata_tags", AV_DICT_APPEND);
    }
    int result = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (result < 0) {
      *error = "FFmpeg cannot begin the file: " + AvText(result);
      return false;
    }
    packet_.reset(av_packet_alloc());
    input_.reset(av_packet_alloc());
    if (packet_ == nullptr || input_ == nullptr) return NoMemory(error);
    return true;
  }

  // Prepared on the decoding threads, the conversion to the encoder's pixel format with them
  // (each call with a scaler of its own): the one thread that writes only copies and encodes.
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string* error) const override {
    if (target_ == prepared_) return PreparePlanes(frame, topRowFirst, packet);
    thread_local std::vector<std::uint8_t> planes;
    PreparePlanes(frame, topRowFirst, &planes);
    SwsContext* scaler = TakeScaler();
    if (scaler == nullptr) {
      *error = std::string("cannot convert the pictures to ") + av_get_pix_fmt_name(target_);
      return false;
    }
    std::uint8_t* from[4] = {};
    int fromLines[4] = {};
    av_image_fill_arrays(from, fromLines, planes.data(), prepared_, s_.width, s_.height, 1);
    packet->resize(static_cast<std::size_t>(
                       av_image_get_buffer_size(target_, s_.width, s_.height, kPlaneAlign)) +
                   kPlanePadding);
    std::uint8_t* to[4] = {};
    int toLines[4] = {};
    av_image_fill_arrays(to, toLines, packet->data(), target_, s_.width, s_.height, kPlaneAlign);
    ScaleFields(scaler, s_.fields, prepared_, from, fromLines, s_.height, target_, to, toLines,
                s_.height);
    GiveBackScaler(scaler);
    return true;
  }

  // The decoded frame as planes of `prepared_`, upright.
  bool PreparePlanes(const std::uint8_t* frame, bool topRowFirst,
                     std::vector<std::uint8_t>* packet) const {
    const NamedOutput& format = *s_.format;
    const std::size_t w = static_cast<std::size_t>(s_.width);
    const std::size_t h = static_cast<std::size_t>(s_.height);
    const Drkplay1OutputFormat& p = *format.picture;
    switch (p.family) {
      case DRKPLAY1_FAMILY_PACKED:
        packet->resize(2 * w * h + kPlanePadding);
        PackedToPlanar422(frame, media::IsUyvy(p), s_.width, s_.height, packet->data(),
                          !topRowFirst);
        return true;
      case DRKPLAY1_FAMILY_PLANAR: {
        // Y, U, V whatever the codec's plane order.
        const Drkplay1Layout layout = media::FrameLayout(p, s_.width, s_.height);
        packet->resize(layout.bytes + kPlanePadding);
        std::uint8_t* to = packet->data();
        for (const int plane : {0, media::UPlane(p), media::VPlane(p)}) {
          const Drkplay1Plane& at = layout.planes[plane];
          std::memcpy(to, frame + at.offset, at.bytes);
          to += at.bytes;
        }
        // The planes keep their sizes, whichever order U and V came in.
        if (!topRowFirst) FlipFrame(format, s_.width, s_.height, packet->data());
        return true;
      }
      case DRKPLAY1_FAMILY_RGB:
      case DRKPLAY1_FAMILY_PALETTE:
        packet->resize(3 * w * h + kPlanePadding);
        FrameToRgb(format, s_.width, s_.height, frame, s_.palette, packet->data());
        if (!topRowFirst) FlipFrame(*FindNamedOutput("rgb24"), s_.width, s_.height, packet->data());
        return true;
    }
    return true;
  }

  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    const double end = static_cast<double>(framesWritten_ + 1) * s_.scale / s_.rate;
    if (!WriteSound(end, error)) return false;
    // One picture buffer (or one for each encoder of a ring), used again once its encoder has
    // let go of it.
    AVFrame* frame = picture_.get();
    if (ring_ != nullptr) {
      std::vector<PacketPtr> coded;
      int result = 0;
      frame = ring_->Take(framesWritten_, &coded, &result);
      if (!WriteVideoPackets(coded, result, error)) return false;
      if (frame == nullptr) return NoMemory(error);
    }
    if (av_frame_make_writable(frame) < 0) return NoMemory(error);
    // The packet holds the picture in the encoder's pixel format (Prepare converted it).
    std::uint8_t* planes[4] = {};
    int lines[4] = {};
    av_image_fill_arrays(planes, lines, packet.data(), target_, s_.width, s_.height,
                         target_ == prepared_ ? 1 : kPlaneAlign);
    av_image_copy(frame->data, frame->linesize, const_cast<const std::uint8_t**>(planes), lines,
                  target_, s_.width, s_.height);
    frame->pts = static_cast<std::int64_t>(framesWritten_++);
    frame->interlaced_frame = interlacedCoding_ ? 1 : 0;
    frame->top_field_first = s_.fields == FieldOrder::kTopFirst ? 1 : 0;
    frame->sample_aspect_ratio = video_->sample_aspect_ratio;
    if (s_.hashes != nullptr &&
        !s_.hashes->Picture(videoStream_->index, *frame, frame->pts, error)) {
      return false;
    }
    if (ring_ != nullptr) {
      ring_->Submit(framesWritten_ - 1);
      return true;
    }
    return Encode(video_.get(), videoStream_, frame, error);
  }

  std::string Coding() const override { return coding_; }

  bool Finish(std::string* error) override {
    if (!WriteSound(std::numeric_limits<double>::infinity(), error)) return false;
    for (SoundTrack& t : sound_) {
      if (t.reblock && !FlushPcm(t, true, error)) return false;
    }
    if (ring_ != nullptr) {
      // The pictures still being coded, in their order, then the end of every encoder.
      for (std::size_t k = 0; k < ring_->Size(); ++k) {
        std::vector<PacketPtr> coded;
        int result = 0;
        ring_->Drain((framesWritten_ + k) % ring_->Size(), &coded, &result);
        if (!WriteVideoPackets(coded, result, error)) return false;
      }
      for (CodecContextPtr& more : moreVideo_) {
        if (!Encode(more.get(), videoStream_, nullptr, error)) return false;
      }
    }
    if (!Encode(video_.get(), videoStream_, nullptr, error)) return false;
    for (SoundTrack& t : sound_) {
      if (!t.copy && !t.dropped &&
          (!DecodeSound(t, nullptr, error) || !EncodeSound(t, true, error))) {
        return false;
      }
    }
    int result = av_write_trailer(format_);
    if (result < 0) {
      *error = "FFmpeg cannot complete the file: " + AvText(result);
      return false;
    }
    avio_flush(format_->pb);
    if (format_->pb->error < 0) {
      *error = "cannot write: " + AvText(format_->pb->error);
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

  // A scaler from prepared_ to target_ that no other thread uses: a spare one, or a new one.
  SwsContext* TakeScaler() const {
    {
      std::lock_guard<std::mutex> lock(scalersMutex_);
      if (!spareScalers_.empty()) {
        SwsContext* scaler = spareScalers_.back();
        spareScalers_.pop_back();
        return scaler;
      }
    }
    SwsContext* scaler =
        MakeFieldScaler(s_.fields, s_.width, s_.height, prepared_, s_.width, s_.height, target_,
                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
    if (scaler != nullptr) {
      std::lock_guard<std::mutex> lock(scalersMutex_);
      scalers_.push_back(scaler);
    }
    return scaler;
  }
  void GiveBackScaler(SwsContext* scaler) const {
    std::lock_guard<std::mutex> lock(scalersMutex_);
    spareScalers_.push_back(scaler);
  }

  // The other encoders of a ring, opened as the first: the same settings, and the same setup data
  // in the file's header (otherwise the pictures are coded by the first alone).
  bool OpenRing(const AVCodec* codec, int encoders, std::string* error) {
    const AVCodecContext* c = video_.get();
    ParametersPtr par(avcodec_parameters_alloc());
    if (par == nullptr || avcodec_parameters_from_context(par.get(), c) < 0) return NoMemory(error);
    std::vector<AVCodecContext*> ring = {video_.get()};
    for (int k = 1; k < encoders; ++k) {
      CodecContextPtr more(avcodec_alloc_context3(codec));
      if (more == nullptr || avcodec_parameters_to_context(more.get(), par.get()) < 0 ||
          av_opt_copy(more->priv_data, c->priv_data) < 0) {
        return NoMemory(error);
      }
      av_freep(&more->extradata);  // the encoder writes its own
      more->extradata_size = 0;
      more->time_base = c->time_base;
      more->framerate = c->framerate;
      more->thread_count = c->thread_count;
      more->gop_size = c->gop_size;
      more->slices = c->slices;
      more->flags = c->flags;
      const int result = avcodec_open2(more.get(), codec, nullptr);
      if (result < 0) {
        *error =
            std::string("FFmpeg cannot open the encoder ") + codec->name + ": " + AvText(result);
        return false;
      }
      if (more->extradata_size != c->extradata_size ||
          (c->extradata_size > 0 &&
           std::memcmp(more->extradata, c->extradata,
                       static_cast<std::size_t>(c->extradata_size)) != 0)) {
        moreVideo_.clear();
        return true;
      }
      ring.push_back(more.get());
      moreVideo_.push_back(std::move(more));
    }
    ring_ = std::make_unique<EncoderRing>(std::move(ring), *picture_);
    return true;
  }

  // Writes the packets a ring's encoder gave for one picture.
  bool WriteVideoPackets(std::vector<PacketPtr>& coded, int result, std::string* error) {
    if (result < 0) {
      *error = "FFmpeg cannot encode: " + AvText(result);
      return false;
    }
    for (PacketPtr& p : coded) {
      av_packet_rescale_ts(p.get(), video_->time_base, videoStream_->time_base);
      p->stream_index = videoStream_->index;
      result = av_interleaved_write_frame(format_, p.get());
      if (result < 0) {
        *error = "cannot write: " + AvText(result);
        return false;
      }
    }
    return true;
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
    target_ = target;
    if (target != prepared_) {
      // Field by field for interlaced pictures: 4:2:0 chroma of one field's rows only.
      SwsContext* first = TakeScaler();
      if (first != nullptr) GiveBackScaler(first);
      if (first == nullptr) {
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
      // The same matrix for 625 and 525 lines; the primaries are the system's.
      c->color_primaries = s_.pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
      c->color_trc = AVCOL_TRC_SMPTE170M;
    }
    c->thread_count = s_.threads;  // --threads, as for the decoding
    // FFV1 codes one picture at a time, on a thread of its own from 2 threads on (a ring of one
    // encoder; with 1, all on this one): from 12 threads on, two encoders take turns, the threads
    // shared between them, a quarter faster than one encoder with them all. Each encoder holds a
    // zeroed buffer for the largest packet a picture could make, some 150 bytes a pixel (62 MB at
    // 720 x 576), so below 12 threads one encoder keeps the memory under ffmpeg's with as many
    // threads, and the ring stops at two.
    const bool ffv1 = codec->id == AV_CODEC_ID_FFV1;
    const int encoders = ffv1 && s_.threads >= 12 ? 2 : 1;
    if (encoders > 1) c->thread_count = s_.threads / encoders;
    if (ffv1) {
      // Version 3 codes slices of the picture on several threads, each slice checked by a CRC.
      // 12 slices (4 x 3) keep a dozen threads busy on one picture, where the encoder's own
      // choice of 4 keeps four; the file is no larger. Every picture is a key frame, so that
      // any picture can be cut or sought to and each can be coded apart from the others.
      av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
      c->level = 3;
      c->slices = 12;
      c->gop_size = 1;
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
      *error = "FFmpeg cannot open the encoder " + name + ": " + AvText(result);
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
    if (ffv1 && s_.threads > 1 && !OpenRing(codec, encoders, error)) return false;
    videoStream_ = avformat_new_stream(format_, nullptr);
    if (videoStream_ == nullptr) return NoMemory(error);
    videoStream_->time_base = c->time_base;
    videoStream_->avg_frame_rate = c->framerate;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    if (s_.hashes != nullptr) {
      s_.hashes->AddVideo(target, s_.width, s_.height, c->sample_aspect_ratio, c->time_base);
    }
    result = avcodec_parameters_from_context(videoStream_->codecpar, c);
    if (result < 0) {
      *error = "FFmpeg: " + AvText(result);
      return false;
    }
    return true;
  }

  // One line on standard error for a sound left out, and why.
  // `fromFrame`: the first picture it is left out beside (0: all of it).
  void LeaveOut(const AviStream& in, const std::string& reason, std::uint64_t fromFrame = 0) const {
    const std::string from =
        fromFrame > 0 ? " from frame " + std::to_string(fromFrame) + " on" : std::string();
    std::fprintf(stderr,
                 "drkplay: %s: warning: the sound of stream %d (%s) is left out of %s%s: %s\n",
                 s_.path.c_str(), in.number, WaveFormatName(in.wave.formatTag).c_str(),
                 ContainerOf(s_.kind).name, from.c_str(), reason.c_str());
  }

  // Every audio stream of the feed that can be carried: copied into Matroska, encoded to AAC for
  // MP4. A stream FFmpeg cannot take, or whose figures no sound has, is left out with a warning;
  // the pictures and the other streams go on.
  bool OpenSound(std::string* error) {
    AudioFeed* feed = s_.audio;
    const bool mp4 = s_.kind == SinkKind::kMp4;
    for (std::size_t t = 0; feed != nullptr && t < feed->TrackCount(); ++t) {
      const AviStream& in = feed->Stream(t);
      trackOf_.push_back(-1);
      ParametersPtr par(avcodec_parameters_alloc());
      if (par == nullptr) return NoMemory(error);
      if (!AudioParameters(in, par.get())) {
        LeaveOut(in, "FFmpeg has no codec of that format");
        continue;
      }
      std::string reason = ImplausibleSound(in, par->codec_id);
      if (reason.empty() && feed->PacketsLeft(t) == 0)
        reason = "it has no chunk in the frames converted";
      if (reason.empty() && !mp4 &&
          avformat_query_codec(format_->oformat, par->codec_id, FF_COMPLIANCE_UNOFFICIAL) != 1) {
        reason = std::string(ContainerOf(s_.kind).name) + " cannot hold " +
                 avcodec_get_name(par->codec_id);
      }
      SoundTrack track;
      track.input = &in;
      track.inputTimeBase = StreamTimeBase(in);
      track.copy = !mp4;
      if (reason.empty() && mp4) {
        if (!OpenTranscoder(t, track, par.get(), &reason)) {
          if (reason.empty()) return NoMemory(error);
        } else if (avcodec_parameters_from_context(par.get(), track.encoder.get()) < 0) {
          return NoMemory(error);
        }
      }
      const AVRational timeBase =
          mp4 && reason.empty() ? track.encoder->time_base : track.inputTimeBase;
      if (reason.empty()) reason = MuxerRefuses(par.get(), timeBase, track, t);
      if (!reason.empty()) {
        LeaveOut(in, reason);
        continue;
      }
      track.stream = avformat_new_stream(format_, nullptr);
      if (track.stream == nullptr ||
          avcodec_parameters_copy(track.stream->codecpar, par.get()) < 0) {
        return NoMemory(error);
      }
      track.stream->time_base = timeBase;
      // A PCM sample is one unit of its stream: blocks of a frame's samples, so that remuxers
      // see whole blocks at rising times whatever the capture's chunks held.
      const int sampleBytes = par->block_align;
      track.reblock = track.copy && IsPcm(par->codec_id) && sampleBytes > 0 &&
                      in.wave.samplesPerSec > 0 &&
                      std::abs(av_q2d(track.inputTimeBase) * in.wave.samplesPerSec - 1) < 0.01;
      if (track.reblock) {
        track.sampleBytes = static_cast<std::size_t>(sampleBytes);
        track.blockSamples =
            std::max<std::int64_t>(1, av_rescale(in.wave.samplesPerSec, s_.scale, s_.rate));
      }
      if (s_.hashes != nullptr) s_.hashes->AddSound(par.get(), timeBase);
      if (feed->Cut(t)) {
        std::fprintf(stderr,
                     "drkplay: %s: warning: the sound of stream %d runs on past the last picture; "
                     "it is cut one frame after it\n",
                     s_.path.c_str(), in.number);
      }
      trackOf_.back() = static_cast<int>(sound_.size());
      sound_.push_back(std::move(track));
    }
    return true;
  }

  // Why the muxer will not take this stream (its own words where it logged them), or empty when
  // it will: tried on an output that keeps nothing, with the header, the stream's first chunk
  // when it is copied (feed track `copied`), and the trailer.
  std::string MuxerRefuses(const AVCodecParameters* par, AVRational timeBase,
                           const SoundTrack& track, std::size_t copied) {
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, format_->oformat, nullptr, nullptr) < 0) {
      return "out of memory";
    }
    std::string reason;
    AVStream* stream = avformat_new_stream(trial, nullptr);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
    AVIOContext* io = buffer != nullptr ? avio_alloc_context(buffer, 4096, 1, nullptr, nullptr,
                                                             DiscardPacket, DiscardSeek)
                                        : nullptr;
    PacketPtr packet(av_packet_alloc());
    if (stream == nullptr || io == nullptr || packet == nullptr ||
        avcodec_parameters_copy(stream->codecpar, par) < 0) {
      if (io == nullptr) av_free(buffer);
      reason = "out of memory";
    } else {
      stream->time_base = timeBase;
      trial->pb = io;
      TakeFfmpegError();
      int result = avformat_write_header(trial, nullptr);
      if (result >= 0 && track.copy && s_.audio->PacketsLeft(copied) > 0) {
        std::string error;
        if (s_.audio->Peek(copied, 0, &sound_packet_, &error) && !sound_packet_.data.empty() &&
            av_new_packet(packet.get(), static_cast<int>(sound_packet_.data.size())) >= 0) {
          std::memcpy(packet->data, sound_packet_.data.data(), sound_packet_.data.size());
          packet->pts = packet->dts = 0;
          packet->duration = static_cast<std::int64_t>(sound_packet_.units);
          packet->flags |= AV_PKT_FLAG_KEY;
          av_packet_rescale_ts(packet.get(), track.inputTimeBase, stream->time_base);
          result = av_write_frame(trial, packet.get());
        }
      }
      if (result >= 0) result = av_write_trailer(trial);
      if (result < 0) {
        reason = TakeFfmpegError();
        if (reason.empty()) reason = "FFmpeg cannot write it: " + AvText(result);
      }
    }
    avformat_free_context(trial);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    return reason;
  }

  // Decodes the first chunks of feed track `t` on a decoder of its own, for the first frame: the
  // layout the stream's frames come in. Answers why the stream cannot be decoded or why its frames
  // contradict its format record, or empty.
  std::string TryDecoding(std::size_t t, const AVCodecParameters* par, AVFrame* first) {
    constexpr std::size_t kChunksTried = 32;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr)
      return std::string("FFmpeg cannot decode ") + avcodec_get_name(par->codec_id);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    if (decoder == nullptr || packet == nullptr) return "out of memory";
    TakeFfmpegError();
    if (avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      const std::string said = TakeFfmpegError();
      return std::string("FFmpeg cannot decode ") + avcodec_get_name(par->codec_id) +
             (said.empty() ? "" : ": " + said);
    }
    const std::size_t tried = std::min(kChunksTried, s_.audio->PacketsLeft(t));
    std::string error;
    for (std::size_t k = 0; k < tried; ++k) {
      if (!s_.audio->Peek(t, k, &sound_packet_, &error)) return error;
      if (sound_packet_.data.empty() ||
          av_new_packet(packet.get(), static_cast<int>(sound_packet_.data.size())) < 0) {
        continue;
      }
      std::memcpy(packet->data, sound_packet_.data.data(), sound_packet_.data.size());
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 || avcodec_receive_frame(decoder.get(), first) < 0) continue;
      const WaveFormat& w = s_.audio->Stream(t).wave;
      if (first->ch_layout.nb_channels != w.channels ||
          first->sample_rate != static_cast<int>(w.samplesPerSec)) {
        return "its frames decode to " + Channels(first->ch_layout.nb_channels) + " at " +
               std::to_string(first->sample_rate) + " Hz where its format record states " +
               Channels(w.channels) + " at " + std::to_string(w.samplesPerSec) + " Hz";
      }
      return {};
    }
    return "none of its first " + std::to_string(tried) + " chunks decodes";
  }

  // The decoder of the input's sound and the AAC encoder, for feed track `t`, once its first
  // chunks decode as its format record says. False with `reason` when the stream is to be left
  // out, false with `reason` empty when memory ran out.
  bool OpenTranscoder(std::size_t t, SoundTrack& track, const AVCodecParameters* par,
                      std::string* reason) {
    FramePtr first(av_frame_alloc());
    if (first == nullptr) return false;
    *reason = TryDecoding(t, par, first.get());
    if (!reason->empty()) return false;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (encoder == nullptr) {
      *reason = "FFmpeg offers no AAC encoder";
      return false;
    }
    track.decoder.reset(avcodec_alloc_context3(decoder));
    track.encoder.reset(avcodec_alloc_context3(encoder));
    if (track.decoder == nullptr || track.encoder == nullptr) return false;
    track.decoder->pkt_timebase = track.inputTimeBase;
    if (avcodec_parameters_to_context(track.decoder.get(), par) < 0 ||
        avcodec_open2(track.decoder.get(), decoder, nullptr) < 0) {
      *reason = std::string("FFmpeg cannot decode ") + avcodec_get_name(par->codec_id);
      return false;
    }
    AVCodecContext* e = track.encoder.get();
    const int channels = first->ch_layout.nb_channels;
    // The input's rate where AAC has it, else the nearest AAC rate above it (48 kHz at most).
    int rate = first->sample_rate;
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
    av_channel_layout_default(&e->ch_layout, channels);
    e->bit_rate = 64000 * std::min(channels, 2) + 48000 * std::max(channels - 2, 0);
    e->time_base = {1, rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The "fast" coder: FFmpeg 5.1's default two-loop coder aborts the process (an assertion on
    // the scale factors, aacenc.c:411) on some loud clipped sound, such as a damaged MPEG audio
    // frame decodes to. The fast coder is the one FFmpeg's own AAC tests use, and was its
    // default from 2018 for sounding better at higher bit rates (drkplay's are 64 kb/s a channel).
    if (av_opt_set(e->priv_data, "aac_coder", "fast", 0) < 0) {
      *reason = "FFmpeg's AAC encoder lacks its fast coder";
      return false;
    }
    TakeFfmpegError();
    int result = avcodec_open2(e, encoder, nullptr);
    if (result < 0) {
      const std::string said = TakeFfmpegError();
      *reason =
          "FFmpeg cannot open the AAC encoder for it: " + (said.empty() ? AvText(result) : said);
      return false;
    }
    track.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, channels, 4 * e->frame_size));
    track.decoded.reset(av_frame_alloc());
    track.frame.reset(av_frame_alloc());
    if (track.fifo == nullptr || track.decoded == nullptr || track.frame == nullptr) return false;
    track.frame->nb_samples = e->frame_size;
    track.frame->format = e->sample_fmt;
    track.frame->sample_rate = e->sample_rate;
    return av_channel_layout_copy(&track.frame->ch_layout, &e->ch_layout) >= 0 &&
           av_frame_get_buffer(track.frame.get(), 0) >= 0;
  }

  // Sends `frame` (nullptr: the end) to `codec` and writes every packet it gives to `stream`.
  bool Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string* error) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
      *error = "FFmpeg cannot encode: " + AvText(result);
      return false;
    }
    for (;;) {
      result = avcodec_receive_packet(codec, packet_.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        *error = "FFmpeg cannot encode: " + AvText(result);
        return false;
      }
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      result = av_interleaved_write_frame(format_, packet_.get());
      if (result < 0) {
        *error = "cannot write: " + AvText(result);
        return false;
      }
    }
  }

  // A packet the muxer refused leaves its stream out from there on; a failure of the file itself
  // ends the conversion.
  bool WriteSoundPacket(SoundTrack& t, AVPacket* p, std::string* error) {
    const int result = av_interleaved_write_frame(format_, p);
    if (result >= 0) return true;
    if (format_->pb != nullptr && format_->pb->error < 0) {
      *error = "cannot write: " + AvText(result);
      return false;
    }
    const std::string said = TakeFfmpegError();
    Drop(t, said.empty() ? AvText(result) : said);
    return true;
  }

  void Drop(SoundTrack& t, const std::string& reason) {
    t.dropped = true;
    LeaveOut(*t.input, reason, framesWritten_);
  }

  // The sound up to `until` seconds, copied or encoded.
  bool WriteSound(double until, std::string* error) {
    if (s_.audio == nullptr) return true;
    while (s_.audio->Next(until, &sound_packet_, error)) {
      const int index = trackOf_[sound_packet_.track];
      if (index < 0) continue;
      SoundTrack& t = sound_[static_cast<std::size_t>(index)];
      if (t.dropped || sound_packet_.data.empty()) continue;
      AVPacket* p = input_.get();
      if (av_new_packet(p, static_cast<int>(sound_packet_.data.size())) < 0) return NoMemory(error);
      std::memcpy(p->data, sound_packet_.data.data(), sound_packet_.data.size());
      p->pts = p->dts = static_cast<std::int64_t>(sound_packet_.start);
      p->duration = static_cast<std::int64_t>(sound_packet_.units);
      p->flags |= AV_PKT_FLAG_KEY;
      if (t.copy && t.reblock) {
        av_packet_unref(p);
        if (!AddPcm(t, sound_packet_, error)) return false;
        continue;
      }
      if (t.copy) {
        if (s_.hashes != nullptr && !s_.hashes->Sound(t.stream->index, *p, error)) return false;
        av_packet_rescale_ts(p, t.inputTimeBase, t.stream->time_base);
        p->stream_index = t.stream->index;
        if (!WriteSoundPacket(t, p, error)) return false;
        continue;
      }
      if (!t.started) {
        // The first sample's place on the time line, in the encoder's samples, and how many the
        // output's time line has room for after it.
        t.nextPts = av_rescale_q(p->pts, t.inputTimeBase, t.encoder->time_base);
        const double end = s_.audio->End() * t.encoder->sample_rate;
        if (end < 0x1p62)
          t.samplesLeft = std::max<std::int64_t>(static_cast<std::int64_t>(end) - t.nextPts, 0);
        t.started = true;
      }
      const bool ok = DecodeSound(t, p, error) && EncodeSound(t, false, error);
      av_packet_unref(p);
      if (!ok) return false;
    }
    return error->empty();
  }

  // Adds a chunk of PCM to what is pending of `t` and writes every whole block; a chunk that does
  // not follow on (a gap, or samples again) first writes what is pending as it is.
  bool AddPcm(SoundTrack& t, const AudioPacket& chunk, std::string* error) {
    const auto start = static_cast<std::int64_t>(chunk.start);
    const auto held = static_cast<std::int64_t>(t.pending.size() / t.sampleBytes);
    if (!t.pending.empty() && start != t.pendingStart + held && !FlushPcm(t, true, error)) {
      return false;
    }
    if (t.pending.empty()) t.pendingStart = start;
    // Whole samples only; a chunk's partial sample is left out.
    const std::size_t bytes = chunk.data.size() / t.sampleBytes * t.sampleBytes;
    t.pending.insert(t.pending.end(), chunk.data.begin(), chunk.data.begin() + bytes);
    return FlushPcm(t, false, error);
  }

  // Writes the pending blocks of `t`, and with `all` the samples short of a block too.
  bool FlushPcm(SoundTrack& t, bool all, std::string* error) {
    const std::size_t block = static_cast<std::size_t>(t.blockSamples) * t.sampleBytes;
    std::size_t done = 0;
    while (!t.dropped && (t.pending.size() - done >= block || (all && done < t.pending.size()))) {
      const std::size_t n = std::min(block, t.pending.size() - done);
      AVPacket* p = input_.get();
      if (av_new_packet(p, static_cast<int>(n)) < 0) return NoMemory(error);
      std::memcpy(p->data, t.pending.data() + done, n);
      p->pts = p->dts = t.pendingStart;
      p->duration = static_cast<std::int64_t>(n / t.sampleBytes);
      p->flags |= AV_PKT_FLAG_KEY;
      t.pendingStart += p->duration;
      done += n;
      if (s_.hashes != nullptr && !s_.hashes->Sound(t.stream->index, *p, error)) return false;
      av_packet_rescale_ts(p, t.inputTimeBase, t.stream->time_base);
      p->stream_index = t.stream->index;
      if (!WriteSoundPacket(t, p, error)) return false;
    }
    t.pending.erase(t.pending.begin(), t.pending.begin() + static_cast<std::ptrdiff_t>(done));
    if (t.dropped) t.pending.clear();
    return true;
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
      const bool ok = Resample(t, t.decoded.get(), error);
      av_frame_unref(t.decoded.get());
      if (!ok) return false;
    }
    if (packet == nullptr && t.resampler != nullptr) return Resample(t, nullptr, error);
    return true;
  }

  // A resampler from the layout, rate and format of `in` to the encoder's. False when FFmpeg has
  // none for them (the track is then left out).
  bool Reconfigure(SoundTrack& t, const AVFrame* in) {
    AVCodecContext* e = t.encoder.get();
    ChannelLayout layout;
    // A layout without an order (as decoders of RIFF sound give) takes the default one.
    if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&layout.layout, in->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout.layout, &in->ch_layout) < 0) {
      return false;
    }
    SwrContext* swr = nullptr;
    const int result =
        swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &layout.layout,
                            static_cast<AVSampleFormat>(in->format), in->sample_rate, 0, nullptr);
    t.resampler.reset(swr);
    if (result < 0 || swr_init(swr) < 0) {
      t.resampler.reset();
      return false;
    }
    av_channel_layout_uninit(&t.inLayout.layout);
    if (av_channel_layout_copy(&t.inLayout.layout, &in->ch_layout) < 0) return false;
    t.inRate = in->sample_rate;
    t.inFormat = in->format;
    return true;
  }

  // Resamples `in` (nullptr: what the resampler still holds) into the FIFO, up to the end of the
  // output's time line.
  bool Resample(SoundTrack& t, const AVFrame* in, std::string* error) {
    if (in != nullptr && in->nb_samples <= 0) return true;
    if (in != nullptr &&
        (t.resampler == nullptr || in->sample_rate != t.inRate || in->format != t.inFormat ||
         av_channel_layout_compare(&in->ch_layout, &t.inLayout.layout) != 0)) {
      // What the old resampler holds belongs before the new frame.
      if (t.resampler != nullptr && !Resample(t, nullptr, error)) return false;
      if (t.dropped) return true;
      if (in->sample_rate <= 0 || !Reconfigure(t, in)) {
        Drop(t, "FFmpeg cannot resample its frames of " +
                    std::to_string(in->ch_layout.nb_channels) + " channels at " +
                    std::to_string(in->sample_rate) + " Hz for AAC");
        return true;
      }
    }
    if (t.samplesLeft <= 0 || t.resampler == nullptr) return true;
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
    const int kept = static_cast<int>(std::min<std::int64_t>(std::max(got, 0), t.samplesLeft));
    if (ok && kept > 0) {
      ClipFloats(t.encoder->sample_fmt, t.encoder->ch_layout.nb_channels, kept, planes);
      ok = av_audio_fifo_write(t.fifo.get(), reinterpret_cast<void**>(planes), kept) == kept;
      t.samplesLeft -= kept;
    }
    av_freep(&planes[0]);
    av_freep(&planes);
    if (!ok) return NoMemory(error);
    return true;
  }

  // Encodes whole frames from the FIFO, and at the end the rest and the encoder's delay.
  bool EncodeSound(SoundTrack& t, bool end, std::string* error) {
    AVCodecContext* e = t.encoder.get();
    while (!t.dropped && (av_audio_fifo_size(t.fifo.get()) >= e->frame_size ||
                          (end && av_audio_fifo_size(t.fifo.get()) > 0))) {
      if (av_frame_make_writable(t.frame.get()) < 0) return NoMemory(error);
      const int n = std::min(av_audio_fifo_size(t.fifo.get()), e->frame_size);
      t.frame->nb_samples = n;
      // extended_data: data holds only the first eight planes, and AAC takes up to 16 channels.
      av_audio_fifo_read(t.fifo.get(), reinterpret_cast<void**>(t.frame->extended_data), n);
      t.frame->pts = t.nextPts;
      t.nextPts += n;
      if (!EncodeTrack(t, t.frame.get(), error)) return false;
    }
    return !end || t.dropped || EncodeTrack(t, nullptr, error);
  }

  // Encode for a sound track: what the encoder or the muxer refuses leaves the track out.
  bool EncodeTrack(SoundTrack& t, const AVFrame* frame, std::string* error) {
    int result = avcodec_send_frame(t.encoder.get(), frame);
    for (; result >= 0;) {
      result = avcodec_receive_packet(t.encoder.get(), packet_.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) break;
      if (s_.hashes != nullptr && !s_.hashes->Sound(t.stream->index, *packet_, error)) return false;
      av_packet_rescale_ts(packet_.get(), t.encoder->time_base, t.stream->time_base);
      packet_->stream_index = t.stream->index;
      if (!WriteSoundPacket(t, packet_.get(), error)) return false;
      if (t.dropped) return true;
    }
    const std::string said = TakeFfmpegError();
    Drop(t, "the AAC encoder: " + (said.empty() ? AvText(result) : said));
    return true;
  }

  // The muxer's I/O over output_'s descriptor: seeking where the output can.
  bool OpenFileIo() {
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) return false;
    fd_ = fileno(output_.Stream());
    const bool seekable = output_.Seekable();
    format_->pb = avio_alloc_context(buffer, kBufferBytes, 1, &fd_, nullptr, WriteToDescriptor,
                                     seekable ? SeekInFile : nullptr);
    if (format_->pb == nullptr) {
      av_free(buffer);
      return false;
    }
    format_->pb->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // FFmpeg opens no file by its name: a muxer asking for one more (as MP4's faststart pass or a
    // segmenting muxer would) is refused, so that every byte goes through output_.
    format_->io_open = RefuseOpen;
    return true;
  }

  static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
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
    ring_.reset();  // its threads end once their pictures are coded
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
    for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
    scalers_.clear();
    spareScalers_.clear();
  }

  SinkSettings s_;
  std::string coding_;  // the encoder and its pixel format, for the summary
  media::OutputFile output_;
  int fd_ = -1;  // output_'s descriptor, the muxer's I/O
  AVFormatContext* format_ = nullptr;
  CodecContextPtr video_;
  std::vector<CodecContextPtr> moreVideo_;  // the ring's other encoders
  std::unique_ptr<EncoderRing> ring_;       // nullptr: video_ codes every picture
  AVStream* videoStream_ = nullptr;
  AVPixelFormat prepared_ = AV_PIX_FMT_NONE;
  bool interlacedCoding_ = false;           // the encoder codes fields
  AVPixelFormat target_ = AV_PIX_FMT_NONE;  // the encoder's
  // The scalers from prepared_ to target_, one for each thread preparing a picture at a time.
  mutable std::mutex scalersMutex_;
  mutable std::vector<SwsContext*> scalers_;
  mutable std::vector<SwsContext*> spareScalers_;
  FramePtr picture_;
  PacketPtr packet_;  // from the encoders
  PacketPtr input_;   // of the input's sound
  std::uint64_t framesWritten_ = 0;
  std::vector<SoundTrack> sound_;
  std::vector<int> trackOf_;  // the sound_ index of each feed track, -1 when left out
  AudioPacket sound_packet_;
};

}  // namespace

AVPixelFormat PreparedFormat(const NamedOutput& format) {
  const Drkplay1OutputFormat& p = *format.picture;
  switch (p.family) {
    case DRKPLAY1_FAMILY_PACKED:
      return AV_PIX_FMT_YUV422P;
    case DRKPLAY1_FAMILY_PLANAR:
      return p.chroma_step == 2 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV410P;
    case DRKPLAY1_FAMILY_RGB:
    case DRKPLAY1_FAMILY_PALETTE:
      return AV_PIX_FMT_RGB24;
  }
  return AV_PIX_FMT_NONE;
}

int WriteToDescriptor(void* opaque, std::uint8_t* data, int size) {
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
