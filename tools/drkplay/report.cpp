// SPDX-License-Identifier: BSD-2-Clause
// drkplay report: the capture is decoded once, frame by frame, to 4:2:2 planes (the pictures
// convert stores in its containers of YUV); libavfilter's signalstats measures each picture and
// astats each video frame's span of sound. Only the per-frame figures and the contact sheet's
// thumbnails are kept; the pictures of the worst moments are decoded again at the end.
#include "tools/drkplay/report.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/base64.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "drkplay1/drkplay1.h"
#include "media/audio.h"
#include "media/avi.h"
#include "media/fields.h"
#include "media/partial_outputs.h"
#include "media/pixel_convert.h"
#include "media/pixels.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/ffmpeg_ptr.h"

namespace drk::tool {

using media::AudioFeed;
using media::AudioPacket;
using media::AviFile;
using media::FilePtr;
using media::Ratio;
using nlohmann::ordered_json;

namespace {

// The signalstats figures a frame is reported with, in the order of the graphs.
constexpr const char* kVideoKeys[] = {"YMIN", "YAVG", "YMAX", "SATAVG",
                                      "TOUT", "VREP", "BRNG", "YDIF"};
// WorstMoments and Html pick figures by position in this list: 2 is YMAX, 6 is BRNG and 7 is YDIF.
// A key inserted or moved shifts those numbers, so change them together. YDIF is not graphed; it
// finds the frozen stretches and appears in the JSON.
constexpr std::size_t kVideoKeyCount = sizeof kVideoKeys / sizeof kVideoKeys[0];
// The filter that measures them, with the three figures it leaves out by default.
constexpr const char* kSignalStats = "signalstats=stat=tout+vrep+brng";
// The sheet's pictures have this width and a height that follows from the display aspect; those of
// the worst moments are half as wide and half as high.
constexpr int kThumbWidth = 192;
// WorstMoments knows six kinds and takes one of each in a round, so two full rounds fill this
// number.
constexpr std::size_t kMostMoments = 12;
// Levels below this are drawn at it (silence is minus infinity).
constexpr double kFloorDb = -90;

// The reader fills in the three flags when it decodes the frame; the values stay zero until the
// matching signalstats output is drained in RunReport.
struct FrameFigures {
  double value[kVideoKeyCount] = {};
  bool drawn = true;    // false: the codec repeated the last picture
  bool gap = false;     // the index holds no data for the frame
  // A failed frame has `drawn` false as well, so code that looks for repeated pictures need not
  // test this flag.
  bool failed = false;  // the codec could not decode it (the last picture stands)
};

// The levels of one span, both vectors holding one entry per channel of the track. `seconds` is
// where the span starts, counted in samples and not in frames.
struct SoundFigures {
  double seconds = 0;
  std::vector<double> peak;  // dBFS per channel
  std::vector<double> rms;
};

// One sound track's results. A SoundMeter keeps a pointer to its Track while it measures, so the
// Track must not move until Finish has run.
struct Track {
  int stream = 0;
  int channels = 0;
  std::uint32_t sampleRate = 0;
  std::vector<SoundFigures> spans;
  std::string skipped;  // why the levels were not measured, empty when they were
};

// A key the filter did not set gives NaN, for which comparisons such as <= are false, so
// WorstMoments never flags it. strtod also reads "-inf", which is how the level of a silent span
// arrives as minus infinity.
double MetaNumber(const AVFrame* frame, const std::string& key) {
  const AVDictionaryEntry* e = av_dict_get(frame->metadata, key.c_str(), nullptr, 0);
  return e == nullptr ? std::numeric_limits<double>::quiet_NaN() : std::strtod(e->value, nullptr);
}

// A filter graph from one buffer source through `filters` to a buffer sink.
class Graph {
 public:
  // `threads`: the slices a filter that can may work on at once.
  bool Open(bool audio, const std::string& sourceArgs, const std::string& filters,
            std::string* error, int threads = 1) {
    graph_.reset(avfilter_graph_alloc());
    if (graph_ == nullptr) return Refuse("out of memory", error);
    // libavfilter wants the thread count before any filter is added to the graph.
    graph_->nb_threads = threads;
    const char* srcName = audio ? "abuffer" : "buffer";
    const char* sinkName = audio ? "abuffersink" : "buffersink";
    // The graph owns the filter contexts made here and below; src_ and sink_ are plain pointers
    // that are good for as long as graph_ lives.
    int r = avfilter_graph_create_filter(&src_, avfilter_get_by_name(srcName), "in",
                                         sourceArgs.c_str(), nullptr, graph_.get());
    if (r >= 0) {
      r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name(sinkName), "out", nullptr,
                                       nullptr, graph_.get());
    }
    if (r < 0) return Refuse("cannot make the filter graph: " + AvText(r), error);
    // The names look crossed because they are seen from outside the parsed text: the source's open
    // output feeds the chain's "in", and the chain's "out" feeds the sink's input.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The parser takes both lists by address and leaves in them whatever it did not link, so they
    // are freed on success and on failure alike.
    r = avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Configuring settles the formats between the filters and puts in converters where two
    // neighbours do not agree, so `filters` need not spell these out.
    if (r >= 0) r = avfilter_graph_config(graph_.get(), nullptr);
    if (r < 0) return Refuse("cannot set up \"" + filters + "\": " + AvText(r), error);
    return true;
  }

  // Gives `frame` (nullptr: the end) to the graph, which takes it over.
  bool Push(AVFrame* frame, std::string* error) {
    // On success the graph takes the frame's buffers and leaves an empty shell; on failure the
    // frame stays whole. Freeing it afterwards is right in both cases, and harmless for nullptr.
    // Callers must not touch the frame again.
    const int r = av_buffersrc_add_frame(src_, frame);
    av_frame_free(&frame);
    if (r < 0) return Refuse("the filter graph refuses a frame: " + AvText(r), error);
    return true;
  }

  // The next frame out, or nullptr when none is ready.
  AVFrame* Pull() {
    // A negative result covers "needs more input" as well as "ended", and both become nullptr.
    // Callers therefore loop until nullptr after a Push, and once more after the final one. A
    // frame that is returned belongs to the caller.
    AVFrame* out = av_frame_alloc();
    if (out != nullptr && av_buffersink_get_frame(sink_, out) >= 0) return out;
    av_frame_free(&out);
    return nullptr;
  }

 private:
  // Gives back false so that a caller can report and return in one statement; `error` must not be
  // null.
  static bool Refuse(const std::string& why, std::string* error) {
    *error = why;
    return false;
  }
  FilterGraphPtr graph_;
  AVFilterContext* src_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// A 4:2:2 picture as planes Y, U, V, each row at exactly its length.
struct Picture {
  // The width is even, which VideoReader::Open checks: a chroma row holds width / 2 bytes, while
  // the chroma planes keep the full height.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> planes;
};

// Copies the picture into a new frame that the caller owns, or that Push takes over. The copy
// leaves `p` free to change while a filter still holds the frame.
AVFrame* FrameOf(const Picture& p, std::int64_t pts) {
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return nullptr;
  f->format = AV_PIX_FMT_YUV422P;
  f->width = p.width;
  f->height = p.height;
  f->pts = pts;
  // The buffer's size is worked out from the format, width and height, so these have to be set
  // first.
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  const std::uint8_t* from = p.planes.data();
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? p.width : p.width / 2;
    // The frame's rows may be padded to linesize bytes, while the rows in `planes` follow each
    // other without gaps. A single copy of a whole plane would slant the picture wherever the two
    // differ.
    for (int y = 0; y < p.height; ++y) {
      std::memcpy(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane], from,
                  static_cast<std::size_t>(w));
      from += w;
    }
  }
  return f;
}

// The time base is the length of one frame, so the rate is turned over: 30000/1001 frames a second
// become 1001/30000, and a pts is then simply the frame's number.
std::string BufferArgs(int width, int height, std::uint32_t rate, std::uint32_t scale) {
  return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
         ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV422P) + ":time_base=" + std::to_string(scale) +
         "/" + std::to_string(rate) + ":pixel_aspect=1/1";
}

// A small JPEG of `p`, deinterlaced with bwdif when `parity` names a field order ("tff", "bff"),
// at `width` x `height`, as a data: URI; empty with `error` set when it cannot be made.
std::string Thumbnail(const Picture& p, const char* parity, int width, int height,
                      std::string* error) {
  // A graph is built for this one picture and goes when the function returns, so no deinterlacing
  // history passes from one thumbnail to the next.
  Graph graph;
  std::string filters;
  // bwdif has to come before the scaling, which would blend the lines of the two fields.
  if (parity != nullptr) filters += std::string("bwdif=mode=send_frame:parity=") + parity + ",";
  filters += "scale=" + std::to_string(width) + ":" + std::to_string(height) +
             ":flags=bicubic,format=yuvj420p";
  // The rate of 25 merely spaces the two copies one tick apart; it does not have to match the
  // capture's.
  if (!graph.Open(false, BufferArgs(p.width, p.height, 25, 1), filters, error)) return {};
  // Two copies, so that bwdif has a frame after the one it gives.
  for (std::int64_t pts = 0; pts < 2; ++pts) {
    if (!graph.Push(FrameOf(p, pts), error)) return {};
  }
  if (!graph.Push(nullptr, error)) return {};
  // One picture is enough; what the second copy gives stays in the graph and is freed with it.
  AVFrame* small = graph.Pull();
  if (small == nullptr) {
    *error = "the thumbnail's filter graph gave no picture";
    return {};
  }
  std::string uri;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  // From here on a missing encoder or a failed allocation does not return early. It leaves `uri`
  // empty, and the common end sets the error and frees what was made.
  AVCodecContext* c = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  if (c != nullptr && packet != nullptr) {
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    c->time_base = AVRational{1, 25};
    // This flag asks for a fixed quantiser instead of a bit rate. The quality is given in lambda
    // units, so FF_QP2LAMBDA * 4 means a quantiser of 4, set on both the context and the frame.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    small->quality = c->global_quality = FF_QP2LAMBDA * 4;
    small->pict_type = AV_PICTURE_TYPE_NONE;
    if (avcodec_open2(c, codec, nullptr) >= 0 && avcodec_send_frame(c, small) >= 0 &&
        avcodec_receive_packet(c, packet) >= 0) {
      // The macro counts the terminating zero too: 10 bytes need 16 characters, so 17 are
      // reserved. The resize below cuts the text back to 16, as a zero left inside would end up in
      // the report.
      std::string text(AV_BASE64_SIZE(packet->size), '\0');
      av_base64_encode(text.data(), static_cast<int>(text.size()), packet->data, packet->size);
      text.resize(std::strlen(text.c_str()));
      uri = "data:image/jpeg;base64," + text;
    }
  }
  if (uri.empty()) *error = "the JPEG encoder is missing or refuses the thumbnail";
  // These calls accept a null pointer, so the path without an encoder can come through here as
  // well.
  av_packet_free(&packet);
  avcodec_free_context(&c);
  av_frame_free(&small);
  return uri;
}

// The capture's video decoded to 4:2:2 planes, one frame at a time.
class VideoReader {
 public:
  // Prepares the decoder for YUY2 output and sizes the picture. `avi` is kept by address and must
  // outlive the reader.
  bool Open(const AviFile& avi, std::uint32_t streamFlags, std::string* error) {
    if (!OpenVideoDecoder(d_, avi, streamFlags, error)) return false;
    picture_.width = avi.header.width;
    // An AVI header may give a negative height to state the row order; the size needs its absolute
    // value.
    picture_.height = std::abs(avi.header.height);
    if (picture_.width <= 0 || picture_.width % 2 != 0 || picture_.height <= 0) {
      *error = "the picture's width is not even: 4:2:2 figures need pairs of pixels";
      return false;
    }
    // The decoder is asked for packed YUY2, which holds 4:2:2 already, so Decode only has to sort
    // the bytes into planes.
    const media::NamedOutput* yuy2 = media::FindNamedOutput("yuy2");
    if (yuy2 == nullptr || !BeginWith(d_, *yuy2, picture_.width, picture_.height)) {
      *error = d_.refusal;
      return false;
    }
    // Before any picture is drawn the frames are blank, as convert writes them.
    picture_.planes.assign(2 * static_cast<std::size_t>(picture_.width) * picture_.height, 0);
    // Luma takes width x height bytes and the two chroma planes half of that each, twice the pixel
    // count in all: 829440 bytes for 720x576.
    avi_ = &avi;
    return true;
  }

  // Decodes frame `index` into Picture(); false with `error` when it cannot be read.
  bool Decode(std::FILE* file, std::uint64_t index, FrameFigures* figures, std::string* error) {
    const media::AviFrame& frame = avi_->frames[index];
    // An index entry of size zero marks a gap. The frame still goes through the decoder, so it
    // keeps its place and its number.
    figures->gap = frame.size == 0;
    if (!media::ReadAviFrame(file, frame, &data_)) {
      *error = "frame " + std::to_string(index) + " cannot be read";
      return false;
    }
    // A frame the codec refuses does not end the report: the result is still true, the flags
    // record the failure and the planes keep the last picture. Only a read failure gives false.
    if (d_.Decode(data_) != DRKPLAY1_OK) {
      figures->failed = true;
      figures->drawn = false;
      return true;
    }
    figures->drawn = d_.info.drawn != 0;
    // Without a new drawing the planes are left alone, and that is how a repeated frame comes to
    // show the picture before it.
    if (figures->drawn) {
      media::PackedToPlanar422(d_.frame.data(), false, picture_.width, picture_.height,
                               picture_.planes.data(), d_.info.top_row_first != 1);
    }
    return true;
  }

  // The reference is to the reader's own picture, which the next Decode overwrites; copy it to
  // keep it, as DecodeAhead does.
  const Picture& Current() const { return picture_; }

 private:
  DecoderInstance d_;
  const AviFile* avi_ = nullptr;
  std::vector<std::uint8_t> data_;
  Picture picture_;
};

// The frames of `video` decoded on a thread of its own, at most kAhead before the one taken.
class DecodeAhead {
 public:
  // What the thread hands over for one frame. The picture is a full copy, so the reader can go on
  // to the next frame while this one is measured.
  struct Item {
    FrameFigures figures;
    Picture picture;
    bool ok = true;
    std::string error;  // why frame could not be read (the last item then)
  };

  // The thread uses `video` and `file` until the destructor has joined it. Both must outlive this
  // object, and the caller must leave them alone meanwhile.
  DecodeAhead(VideoReader& video, std::FILE* file, std::uint64_t count)
      : thread_([this, &video, file, count] { Run(video, file, count); }) {}
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;
  ~DecodeAhead() {
    {
      // The flag is set under the lock so that Run cannot test it, find it false and fall asleep
      // after the notification has gone out.
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    // Run looks at the flag when it is about to queue a frame, so the join may last as long as the
    // decode in progress.
    thread_.join();
  }

  // The next frame; called no more often than there are frames, nor after one that failed.
  Item Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait has no way out but a queued item, hence the limit on the number of calls: after the
    // last frame it would never end.
    changed_.wait(lock, [this] { return !queue_.empty(); });
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // Taking an item makes room, which Run may be waiting for; the same condition variable serves
    // both directions.
    changed_.notify_all();
    return item;
  }

 private:
  // Bounds the memory: four queued pictures of 720x576 come to about 3.3 MB.
  static constexpr std::size_t kAhead = 4;

  void Run(VideoReader& video, std::FILE* file, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      Item item;
      // Decoding happens outside the lock, so Next can take finished frames meanwhile. One more
      // decoded picture can thus wait in `item` while the queue is full.
      item.ok = video.Decode(file, i, &item.figures, &item.error);
      if (item.ok) item.picture = video.Current();
      // Kept aside because `item` is moved into the queue before the result is needed again.
      const bool ok = item.ok;
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || queue_.size() < kAhead; });
      if (stop_) return;
      queue_.push_back(std::move(item));
      changed_.notify_all();
      // The failed item has been queued with its error, so the caller learns of it in its turn,
      // after the good frames before it.
      if (!ok) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// One sound track measured by astats over spans of one video frame each.
class SoundMeter {
 public:
  // Sets up measuring for one stream and fills in its Track. On false the reason is in
  // track->skipped and the meter stays closed: Take and Finish then do nothing, so callers may
  // ignore the result.
  bool Open(const media::AviStream& s, double frameSeconds, Track* track) {
    track_ = track;
    track->stream = s.number;
    track->channels = s.wave.channels;
    track->sampleRate = s.wave.samplesPerSec;
    // An extensible header keeps the real sample type in its sub-format; the plain tag would make
    // such PCM look unknown.
    const std::uint16_t tag =
        s.wave.formatTag == media::kWaveFormatExtensible ? s.wave.subFormat : s.wave.formatTag;
    bits_ = s.wave.bitsPerSample;
    floating_ = tag == media::kWaveFormatFloat && bits_ == 32;
    const bool pcm =
        tag == media::kWaveFormatPcm && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
    if ((!pcm && !floating_) || s.wave.channels == 0 || s.wave.samplesPerSec == 0) {
      track->skipped = "not PCM: levels not measured";
      return false;
    }
    // 24-bit sound is declared as s32, matching the widening in Take.
    const char* format = floating_ ? "flt" : bits_ == 8 ? "u8" : bits_ == 16 ? "s16" : "s32";
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, s.wave.channels);
    char layoutText[128] = {};
    av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
    // The layout is kept because Flush has to put the same one on each frame it builds; the
    // destructor releases it.
    av_channel_layout_copy(&layout_, &layout);
    av_channel_layout_uninit(&layout);
    format_ = floating_     ? AV_SAMPLE_FMT_FLT
              : bits_ == 8  ? AV_SAMPLE_FMT_U8
              : bits_ == 16 ? AV_SAMPLE_FMT_S16
                            : AV_SAMPLE_FMT_S32;
    // The time base is one sample, so a frame's pts is the number of samples before it.
    const std::string args = "sample_rate=" + std::to_string(s.wave.samplesPerSec) +
                             ":sample_fmt=" + format + ":channel_layout=" + layoutText +
                             ":time_base=1/" + std::to_string(s.wave.samplesPerSec);
    std::string error;
    // reset=1 makes astats start afresh with each frame it gets. Since Flush sends one span per
    // frame, the levels belong to that span alone.
    if (!graph_.Open(true, args, "astats=metadata=1:reset=1", &error)) {
      track->skipped = error;
      return false;
    }
    // Rounded to whole samples: 48000 Hz at 25 frames a second gives 1920, at 30000/1001 it gives
    // 1602 for 1601.6. The difference adds up to one video frame after 4004 spans, so positions in
    // time come from the sample count and not from the span's number.
    span_ = std::max<int>(1, static_cast<int>(std::lround(frameSeconds * s.wave.samplesPerSec)));
    open_ = true;
    return true;
  }
  ~SoundMeter() { av_channel_layout_uninit(&layout_); }

  // Takes the samples of one chunk (whole blocks only).
  void Take(const std::vector<std::uint8_t>& data) {
    if (!open_) return;
    const std::size_t block = static_cast<std::size_t>(bits_ / 8) * track_->channels;
    // Spans and chunks need not line up: what does not fill a span stays in pending_ for the next
    // call. Bytes after the last whole block of this chunk are dropped.
    for (std::size_t at = 0; at + block <= data.size(); at += block) {
      for (int c = 0; c < track_->channels; ++c) {
        const std::uint8_t* b = data.data() + at + static_cast<std::size_t>(c) * (bits_ / 8);
        if (bits_ == 24) {
          // 24-bit samples go to astats as 32-bit ones, the low byte zero.
          const std::uint32_t v = (std::uint32_t{b[0]} << 8) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 24);
          pending_.insert(pending_.end(), reinterpret_cast<const std::uint8_t*>(&v),
                          reinterpret_cast<const std::uint8_t*>(&v) + 4);
        } else {
          pending_.insert(pending_.end(), b, b + bits_ / 8);
        }
      }
      if (++pendingSamples_ == span_) Flush();
    }
  }

  // Sends the last, shorter span and ends the graph. Call it after the last Take and before the
  // track's spans are read; a second call does nothing.
  void Finish() {
    if (!open_) return;
    if (pendingSamples_ > 0) Flush();
    std::string error;
    if (graph_.Push(nullptr, &error)) Drain();
    open_ = false;
  }

 private:
  // Sends the pending samples to astats as one frame, then collects what comes out. It runs from
  // Take when a span is full and from Finish for the remainder.
  void Flush() {
    AVFrame* f = av_frame_alloc();
    if (f == nullptr) return;
    f->format = format_;
    f->sample_rate = static_cast<int>(track_->sampleRate);
    av_channel_layout_copy(&f->ch_layout, &layout_);
    f->nb_samples = pendingSamples_;
    // samples_ is raised further down, so the pts is the position of this span's first sample.
    f->pts = static_cast<std::int64_t>(samples_);
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      return;
    }
    // The formats used are all interleaved, so the sound of every channel lies in the first data
    // plane.
    std::memcpy(f->data[0], pending_.data(), pending_.size());
    samples_ += static_cast<std::uint64_t>(pendingSamples_);
    pending_.clear();
    pendingSamples_ = 0;
    std::string error;
    if (graph_.Push(f, &error)) Drain();
  }

  void Drain() {
    while (AVFrame* out = graph_.Pull()) {
      SoundFigures span;
      span.seconds = static_cast<double>(out->pts) / track_->sampleRate;
      // astats numbers the channels from 1, while the vectors filled here count from 0.
      for (int c = 1; c <= track_->channels; ++c) {
        const std::string key = "lavfi.astats." + std::to_string(c) + ".";
        span.peak.push_back(MetaNumber(out, key + "Peak_level"));
        span.rms.push_back(MetaNumber(out, key + "RMS_level"));
      }
      track_->spans.push_back(std::move(span));
      av_frame_free(&out);
    }
  }

  Track* track_ = nullptr;
  Graph graph_;
  AVChannelLayout layout_{};
  AVSampleFormat format_ = AV_SAMPLE_FMT_S16;
  int bits_ = 16;
  bool floating_ = false;
  bool open_ = false;
  int span_ = 1;
  // Counted per block, one sample of every channel, and compared with span_ in the same unit.
  int pendingSamples_ = 0;
  std::uint64_t samples_ = 0;
  std::vector<std::uint8_t> pending_;
};

// A stretch of frames (or of sound) worth a look.
struct Moment {
  std::string kind;
  std::string what;
  std::uint64_t frame = 0;  // the first
  std::uint64_t frames = 0;
  // The time of the first frame, except for clipped sound, where it is the start of the first
  // span.
  double seconds = 0;
  double severity = 0;  // larger is worse, within a kind
  // A data: URI that RunReport fills in after the moments are chosen, so pictures are made just
  // for those that are listed.
  std::string thumbnail;
};

// Runs of frames for which `bad` holds, of at least `least` frames.
template <typename Bad>
void Runs(const std::vector<FrameFigures>& f, std::uint64_t least, Bad bad,
          std::vector<std::pair<std::uint64_t, std::uint64_t>>* runs) {
  std::uint64_t start = 0;
  bool in = false;
  // The loop goes one step past the end, where `now` is false, so a run that reaches the last
  // frame is closed too. With frames 8 and 9 bad out of 10, step 10 records the pair (8, 2).
  for (std::uint64_t i = 0; i <= f.size(); ++i) {
    const bool now = i < f.size() && bad(f[i], i);
    if (now && !in) start = i;
    if (!now && in && i - start >= least) runs->emplace_back(start, i - start);
    in = now;
  }
}

// Collects the stretches kind by kind, picks at most kMostMoments and returns them in order of
// time. It needs finished figures and finished tracks.
std::vector<Moment> WorstMoments(const std::vector<FrameFigures>& f,
                                 const std::vector<Track>& tracks, double fps, const AviFile& avi) {
  std::vector<Moment> moments;
  const auto add = [&](const char* kind, const std::string& what, std::uint64_t first,
                       std::uint64_t count, double severity) {
    Moment m;
    m.kind = kind;
    m.what = what;
    m.frame = first;
    m.frames = count;
    m.seconds = static_cast<double>(first) / fps;
    m.severity = severity;
    moments.push_back(m);
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  // Black: nothing brighter than a little above the black level.
  Runs(
      f, 1, [](const FrameFigures& x, std::uint64_t) { return x.value[2] <= 32; }, &runs);
  for (const auto& [first, count] : runs) {
    add("black", CountText(count, "black frame"), first, count, static_cast<double>(count));
  }
  runs.clear();
  // Frozen: pictures that do not change for at least half a second (the first frame of the run
  // is the last that moved).
  const std::uint64_t still = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(fps / 2));
  Runs(
      f, still, [](const FrameFigures& x, std::uint64_t i) { return i > 0 && x.value[7] == 0; },
      &runs);
  // A run at frames 100 to 111 is reported from frame 99 with 13 frames, its text counting the 12
  // unchanged ones. The predicate rejects frame 0, so first - 1 cannot wrap. Repeated pictures do
  // not change either, so a long stretch of them can be listed under both kinds.
  for (const auto& [first, count] : runs) {
    add("frozen", CountText(count, "frame") + " without a change", first - 1, count + 1,
        static_cast<double>(count));
  }
  runs.clear();
  // Out of range: more than 1% of the pixels outside the broadcast range.
  Runs(
      f, 1, [](const FrameFigures& x, std::uint64_t) { return x.value[6] > 0.01; }, &runs);
  for (const auto& [first, count] : runs) {
    double worst = 0;
    // BRNG is a fraction of the picture: a worst value of 0.023 is printed as 2.3%. It also serves
    // as the severity, unlike the other kinds, which use a count.
    for (std::uint64_t i = first; i < first + count; ++i) worst = std::max(worst, f[i].value[6]);
    char text[96];
    std::snprintf(text, sizeof text, "out-of-range pixels, up to %.1f%% of a frame", 100 * worst);
    add("out of range", std::string(CountText(count, "frame")) + " with " + text, first, count,
        worst);
  }
  runs.clear();
  Runs(
      f, 1, [](const FrameFigures& x, std::uint64_t) { return !x.drawn || x.gap; }, &runs);
  for (const auto& [first, count] : runs) {
    std::uint64_t gaps = 0;
    for (std::uint64_t i = first; i < first + count; ++i) gaps += f[i].gap ? 1 : 0;
    std::string what = CountText(count, "frame") + " not drawn (the last picture repeated)";
    if (gaps != 0) what += ", " + std::to_string(gaps) + " of them without data in the index";
    add("repeated", what, first, count, static_cast<double>(count));
  }
  for (const Track& t : tracks) {
    // Clipped: a span whose peak reaches full scale.
    std::size_t start = 0;
    bool in = false;
    // The same scheme as in Runs, with one extra step to close a stretch that lasts to the end.
    for (std::size_t i = 0; i <= t.spans.size(); ++i) {
      bool now = false;
      if (i < t.spans.size()) {
        // One channel is enough. The small margin is needed because the highest 16-bit sample,
        // 32767, lies about 0.0003 dB below full scale.
        for (const double p : t.spans[i].peak) now = now || p >= -0.01;
      }
      if (now && !in) start = i;
      if (!now && in) {
        const double s = t.spans[start].seconds;
        // The tiny addition keeps a product such as 6.9999999999 from being cut down to 6 when the
        // span starts right on frame 7.
        const std::uint64_t frame = static_cast<std::uint64_t>(std::floor(s * fps + 1e-9));
        char span[64];
        std::snprintf(span, sizeof span, " at full scale for %.2f s",
                      static_cast<double>(i - start) / fps);
        add("clipped sound", "sound of stream " + std::to_string(t.stream) + span,
            std::min<std::uint64_t>(frame, f.empty() ? 0 : f.size() - 1), i - start,
            static_cast<double>(i - start));
        // `add` worked the time out from the frame number; the span's own start is more exact, and
        // still right when the frame was limited.
        moments.back().seconds = s;
      }
      in = now;
    }
  }
  if (avi.announcedFrames > f.size() || !avi.damage.empty()) {
    std::string what = avi.damage.empty() ? "the file ends early" : avi.damage;
    if (avi.announcedFrames > f.size()) {
      what += "; " + CountText(avi.announcedFrames - f.size(), "announced frame") + " missing";
    }
    // The subtraction is unsigned, so it is limited first: 100 announced and 90 present give 10,
    // while 100 announced and 120 present give 0 and not a huge number.
    add("cut off", what, f.empty() ? 0 : f.size() - 1, 1,
        static_cast<double>(avi.announcedFrames -
                            std::min<std::uint64_t>(avi.announcedFrames, f.size())));
  }
  // The worst of each kind first, kinds in turn, the longest stretches before the shorter.
  std::stable_sort(moments.begin(), moments.end(),
                   [](const Moment& a, const Moment& b) { return a.severity > b.severity; });
  std::vector<Moment> chosen;
  std::vector<bool> taken(moments.size(), false);
  // Each pass takes the worst remaining moment of each kind, so twenty black stretches cannot push
  // out a single cut-off. The passes end at the limit or when one adds nothing. Severities of
  // different kinds meet just when the limit falls within a pass and decides which kinds still get
  // in.
  for (bool added = true; added && chosen.size() < kMostMoments;) {
    added = false;
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < moments.size() && chosen.size() < kMostMoments; ++i) {
      if (taken[i] || std::find(kinds.begin(), kinds.end(), moments[i].kind) != kinds.end()) {
        continue;
      }
      kinds.push_back(moments[i].kind);
      taken[i] = true;
      chosen.push_back(moments[i]);
      added = true;
    }
  }
  // The choice went by severity; the report lists the moments as they come in the capture.
  std::sort(chosen.begin(), chosen.end(),
            [](const Moment& a, const Moment& b) { return a.seconds < b.seconds; });
  return chosen;
}

// Fits text between tags and attributes in double quotes. An apostrophe passes unchanged, so do
// not put the result in a single-quoted attribute.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Four significant digits keep the page small and still place a point to a tenth of a unit:
// 523.456 becomes 523.5.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// One graph: `series` over `count` points (x from 0 to count - 1) between `low` and `high`, with
// the frames in `marks` ticked on the time axis.
struct Series {
  // Escaped before it goes into the legend; the colour is written as it stands, so it has to be a
  // plain constant.
  std::string name;
  std::string colour;
  std::vector<double> y;
};

std::string Svg(const std::string& title, const std::vector<Series>& series, double low,
                double high, std::size_t count, double seconds,
                const std::vector<std::pair<std::uint64_t, std::string>>& marks) {
  constexpr double kW = 1000;
  constexpr double kH = 140;
  constexpr double kLeft = 40;
  // A single frame would make the span 0 and x would divide by it; 1 puts that frame at the left
  // edge.
  const double span = count > 1 ? static_cast<double>(count - 1) : 1;
  const auto x = [&](double i) { return kLeft + (kW - kLeft - 5) * i / span; };
  // Values outside the range are drawn on its edge, NaN at the bottom. The axis points down: with
  // 0 to 255, the value 255 lands at 5 and 0 at 120. `low` must be less than `high`.
  const auto y = [&](double v) {
    v = std::clamp(std::isnan(v) ? low : v, low, high);
    return 5 + (kH - 25) * (high - v) / (high - low);
  };
  std::string svg = "<h3>" + Escape(title) + "</h3>\n<svg ";
  svg += "width=\"" + Number(kW) + "\" height=\"" + Number(kH) + "\" viewBox=\"0 0 " + Number(kW) +
         " " + Number(kH) + "\">\n";
  svg += "<rect x=\"" + Number(kLeft) + "\" y=\"5\" width=\"" + Number(kW - kLeft - 5) +
         "\" height=\"" + Number(kH - 25) + "\" fill=\"#fafafa\" stroke=\"#999\"/>\n";
  for (const double v : {low, (low + high) / 2, high}) {
    svg +=
        "<text x=\"2\" y=\"" + Number(y(v) + 4) + "\" font-size=\"10\">" + Number(v) + "</text>\n";
  }
  // Five labels at the quarters of the capture: 600 seconds give 0, 150, 300, 450 and 600.
  for (int s = 0; s <= 4; ++s) {
    svg += "<text x=\"" + Number(x(span * s / 4) - 10) + "\" y=\"" + Number(kH - 5) +
           "\" font-size=\"10\">" + Number(seconds * s / 4) + " s</text>\n";
  }
  for (const auto& [frame, colour] : marks) {
    svg += "<line x1=\"" + Number(x(static_cast<double>(frame))) + "\" x2=\"" +
           Number(x(static_cast<double>(frame))) + "\" y1=\"" + Number(kH - 20) + "\" y2=\"" +
           Number(kH - 28) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
  }
  for (const Series& s : series) {
    svg += "<polyline fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"1\" points=\"";
    // At most two points a pixel column: the lowest and the highest of its frames.
    const std::size_t n = s.y.size();
    const std::size_t columns = static_cast<std::size_t>(kW - kLeft - 5);
    // Up to 1909 values the step is 1 and each value is its own point; 90000 values give a step of
    // 94. Keeping both extremes of a step means a spike of one frame still shows.
    const std::size_t step = std::max<std::size_t>(1, n / columns);
    for (std::size_t i = 0; i < n; i += step) {
      double lo = s.y[i];
      double hi = s.y[i];
      for (std::size_t j = i; j < std::min(n, i + step); ++j) {
        lo = std::min(lo, s.y[j]);
        hi = std::max(hi, s.y[j]);
      }
      // A sound series has as many points as spans, not as frames, so its index is stretched over
      // the frame axis: point 500 of 1001 on an axis of 2001 frames lands at frame 1000.
      const double at = static_cast<double>(i) *
                        static_cast<double>(count - 1 > 0 ? count - 1 : 1) /
                        static_cast<double>(n > 1 ? n - 1 : 1);
      svg += Number(x(at)) + "," + Number(y(lo)) + " ";
      // The second point is left out when the step holds a single level, which keeps flat
      // stretches short.
      if (hi != lo) svg += Number(x(at)) + "," + Number(y(hi)) + " ";
    }
    svg += "\"/>\n";
  }
  double legend = kLeft + 5;
  for (const Series& s : series) {
    svg += "<text x=\"" + Number(legend) + "\" y=\"16\" font-size=\"11\" fill=\"" + s.colour +
           "\">" + Escape(s.name) + "</text>\n";
    // Seven units a character is an estimate of the text's width: after "YMIN" the next name
    // starts 40 units further on.
    legend += 12 + 7 * static_cast<double>(s.name.size());
  }
  svg += "</svg>\n";
  return svg;
}

// Builds the whole page as one string with its pictures inside, so the file needs no others.
// `info`, `contactSheet` and `worstMoments` must already be in the report: reading a missing key
// of a const JSON object is not defined.
std::string Html(const ordered_json& report, const std::vector<FrameFigures>& f,
                 const std::vector<Track>& tracks, double fps) {
  const ordered_json& facts = report["info"];
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>drkplay report: " +
      Escape(facts["file"].get<std::string>()) +
      "</title>\n<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
      "td{max-width:60em;overflow-wrap:anywhere}.sheet figure{display:inline-"
      "block;margin:4px}.sheet figcaption{font-size:small}</style>\n</head><body>\n";
  page += "<h1>" + Escape(facts["file"].get<std::string>()) + "</h1>\n<h2>Facts</h2>\n<table>\n";
  for (const auto& [key, value] : facts.items()) {
    // A string is taken as it is, because dump would put it in quotes; numbers, lists and objects
    // are shown as JSON.
    std::string text = value.is_string()
                           ? value.get<std::string>()
                           : value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    page += "<tr><th>" + Escape(key) + "</th><td>" + Escape(text) + "</td></tr>\n";
  }
  page += "</table>\n";
  // The frames the codec did not draw (red) and those without data in the index (orange).
  std::vector<std::pair<std::uint64_t, std::string>> marks;
  for (std::uint64_t i = 0; i < f.size(); ++i) {
    // A gap is tested first, so a frame that is both without data and not drawn gets the orange
    // tick.
    if (f[i].gap) {
      marks.emplace_back(i, "#f80");
    } else if (!f[i].drawn) {
      marks.emplace_back(i, "#d00");
    }
  }
  const double seconds = static_cast<double>(f.size()) / fps;
  const auto column = [&](std::size_t k) {
    std::vector<double> v;
    v.reserve(f.size());
    for (const FrameFigures& x : f) v.push_back(x.value[k]);
    return v;
  };
  page +=
      "<h2>Graphs</h2>\n<p>Ticks on the time axis: red, frames the codec did not draw (the "
      "last picture repeated); orange, frames without data in the index.</p>\n";
  page +=
      Svg("Luma (YMIN, YAVG, YMAX)",
          {{"YMIN", "#06c", column(0)}, {"YAVG", "#090", column(1)}, {"YMAX", "#c00", column(2)}},
          0, 255, f.size(), seconds, marks);
  page +=
      Svg("Saturation (SATAVG)", {{"SATAVG", "#a0a", column(3)}}, 0, 128, f.size(), seconds, marks);
  page +=
      Svg("Temporal outliers, vertical line repetition, out of range (TOUT, VREP, BRNG)",
          {{"TOUT", "#c60", column(4)}, {"VREP", "#06c", column(5)}, {"BRNG", "#c00", column(6)}},
          0, 1, f.size(), seconds, marks);
  for (const Track& t : tracks) {
    // A track that was not measured gets no graph; the JSON form gives the reason instead.
    if (!t.skipped.empty() || t.spans.empty()) continue;
    std::vector<Series> levels;
    const char* colours[] = {"#06c", "#c00", "#090", "#a0a", "#c60", "#0aa", "#666", "#960"};
    for (int c = 0; c < t.channels; ++c) {
      // Peak and RMS take neighbouring colours from the list of eight, so the fifth channel starts
      // again with those of the first.
      Series peak{"peak " + std::to_string(c + 1), colours[(2 * c) % 8], {}};
      Series rms{"RMS " + std::to_string(c + 1), colours[(2 * c + 1) % 8], {}};
      for (const SoundFigures& s : t.spans) {
        // Covers both minus infinity from silence and NaN from a missing figure.
        peak.y.push_back(std::isfinite(s.peak[c]) ? s.peak[c] : kFloorDb);
        rms.y.push_back(std::isfinite(s.rms[c]) ? s.rms[c] : kFloorDb);
      }
      levels.push_back(std::move(peak));
      levels.push_back(std::move(rms));
    }
    page += Svg("Sound of stream " + std::to_string(t.stream) + " (dBFS, astats)", levels, kFloorDb,
                0, f.size(), seconds, marks);
  }
  page += "<h2>Contact sheet</h2>\n<div class=\"sheet\">\n";
  for (const ordered_json& s : report["contactSheet"]) {
    // The URI goes in without Escape, since neither base64 nor its prefix holds a character that
    // HTML treats specially.
    page += "<figure><img alt=\"frame " + s["frame"].dump() + "\" src=\"" +
            s["thumbnail"].get<std::string>() + "\"><figcaption>" +
            Number(s["seconds"].get<double>()) + " s, frame " + s["frame"].dump() +
            "</figcaption></figure>\n";
  }
  page +=
      "</div>\n<h2>Worst moments</h2>\n<table>\n<tr><th>Time</th><th>Frame</th><th>Kind</th>"
      "<th>What</th><th>Picture</th></tr>\n";
  for (const ordered_json& m : report["worstMoments"]) {
    page += "<tr><td>" + Number(m["seconds"].get<double>()) + " s</td><td>" + m["frame"].dump() +
            "</td><td>" + Escape(m["kind"].get<std::string>()) + "</td><td>" +
            Escape(m["what"].get<std::string>()) + "</td><td>";
    if (m.contains("thumbnail")) {
      page += "<img alt=\"\" src=\"" + m["thumbnail"].get<std::string>() + "\">";
    }
    page += "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

// Infinities become NaN, which nlohmann writes as null; finite levels pass unchanged.
double Finite(double v) {
  return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// Checks the options and paths, measures all frames in one pass, chooses the worst moments, draws
// those again and writes the result. The output is opened when the text is complete, so a failure
// while measuring creates no report.
int RunReport(const ReportOptions& o) {
  SetRegistry(o.common.registry);
  if (o.output.empty()) return UsageFail("report needs an output: -o report.html");
  // Written as a negated comparison so that NaN is refused along with negative numbers. Zero is
  // allowed and means that the interval is chosen below.
  if (!(o.every >= 0) || !std::isfinite(o.every)) {
    return UsageFail("--every takes a number of seconds");
  }
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!media::ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  if (const int status = CheckOutputs(o.common, {o.input}, {o.output})) return status;
  ordered_json report;
  report["info"] = InfoJson(o.input, avi, file.get());
  std::uint32_t rate = 0;
  std::uint32_t scale = 1;
  StreamRate(avi, &rate, &scale);
  const double fps = static_cast<double>(rate) / scale;
  std::uint32_t flags = 0;
  if (report["info"]["streamFlags"].is_object()) {
    flags = report["info"]["streamFlags"]["value"].get<std::uint32_t>() |
            report["info"]["streamFlags"]["inferredValue"].get<std::uint32_t>();
  }
  // Has to come before the work below, which uses frames.size() - 1 as the last frame's number.
  if (avi.frames.empty()) return Fail(o.input, "the capture holds no video frame");

  // Replaces a value the user may have set, for the rest of the process. It is done before the
  // decoding thread exists, because changing the environment while another thread reads it is not
  // defined.
  setenv("DRKPLAY_SCREEN_BITS", "24", 1);
  // The filters' own lines (astats' summary, swscale's notes) are not shown.
  RouteFfmpegLog(false);
  VideoReader video;
  if (!video.Open(avi, flags, &error)) return Fail(o.input, error);
  // Used for the size alone. Once the decoding thread runs it writes to this picture, so the loop
  // below takes the copies in the items.
  const Picture& picture = video.Current();
  Graph stats;
  if (!stats.Open(false, BufferArgs(picture.width, picture.height, rate, scale), kSignalStats,
                  &error, DefaultThreads())) {
    return Fail(o.input, error);
  }
  // The thumbnails' size at the display aspect, and bwdif's parity for an interlaced capture.
  Ratio display = avi.displayAspect;
  // With no display aspect given, it is derived from the pixels' shape: 720x576 with 16:15 pixels
  // gives 11520:8640, reduced to 4:3.
  if (display.num == 0) {
    const Ratio pixel = media::DefaultPixelAspect(picture.width, picture.height);
    display = media::Reduced(std::int64_t{picture.width} * pixel.num,
                             std::int64_t{picture.height} * pixel.den);
  }
  // Rounded to an even number, so that half of it is whole for the worst moments: 4:3 gives 144,
  // 16:9 gives 108.
  const int thumbHeight =
      std::max(2, static_cast<int>(std::lround(kThumbWidth * static_cast<double>(display.den) /
                                               display.num / 2)) *
                      2);
  const std::string order = report["info"]["fieldOrder"].get<std::string>();
  // Any other field order leaves this null, and Thumbnail then skips the deinterlacing.
  const char* parity = order == "tff" ? "tff" : order == "bff" ? "bff" : nullptr;

  const double seconds = static_cast<double>(avi.frames.size()) / fps;
  // The automatic interval aims at 24 pictures or fewer: 600 seconds give one each 25 seconds, and
  // a capture under 24 seconds gets one a second. The value is always above 0, which the loop that
  // advances nextPicture relies on to end.
  const double every = o.every > 0 ? o.every : std::max(1.0, std::ceil(seconds / 24));
  std::vector<Track> tracks;
  AudioFeed audio;
  std::vector<std::unique_ptr<SoundMeter>> meters;
  if (!avi.streams.empty() && audio.Open(avi, 0, avi.frames.size() - 1, &error)) {
    // Sized once before the meters are opened, since they keep pointers to the elements and
    // growing the vector would move these.
    tracks.resize(audio.TrackCount());
    for (std::size_t t = 0; t < audio.TrackCount(); ++t) {
      meters.push_back(std::make_unique<SoundMeter>());
      meters.back()->Open(audio.Stream(t), 1 / fps, &tracks[t]);
    }
  }

  std::vector<FrameFigures> figures;
  figures.reserve(avi.frames.size());
  ordered_json sheet = ordered_json::array();
  Progress progress(o.common.quiet, avi.frames.size());
  std::uint64_t measured = 0;
  double nextPicture = 0;
  // signalstats gives its frames back in the order they went in, so a running count is enough to
  // match each output with its entry in `figures`.
  const auto drain = [&] {
    while (AVFrame* out = stats.Pull()) {
      if (measured < figures.size()) {
        for (std::size_t k = 0; k < kVideoKeyCount; ++k) {
          figures[measured].value[k] =
              MetaNumber(out, std::string("lavfi.signalstats.") + kVideoKeys[k]);
        }
        ++measured;
      }
      av_frame_free(&out);
    }
  };
  // The frames decode a few ahead on a thread of their own (which ends with `ahead`, before the
  // file is read again for the worst moments).
  std::optional<DecodeAhead> ahead;
  ahead.emplace(video, file.get(), avi.frames.size());
  for (std::uint64_t i = 0; i < avi.frames.size(); ++i) {
    const DecodeAhead::Item item = ahead->Next();
    if (!item.ok) return Fail(o.input, item.error);
    // The entry must be there before the frame goes to the filter: drain ignores an output that
    // has no entry yet.
    figures.push_back(item.figures);
    const Picture& shown = item.picture;
    if (!stats.Push(FrameOf(shown, static_cast<std::int64_t>(i)), &error)) {
      return Fail(o.input, error);
    }
    drain();
    const double at = static_cast<double>(i) / fps;
    // Half a frame of tolerance picks the nearest frame and not the next one: at 30000/1001 a
    // picture due at 30 seconds is taken from frame 899, at 29.997 seconds.
    if (at + 0.5 / fps >= nextPicture) {
      const std::string thumb = Thumbnail(shown, parity, kThumbWidth, thumbHeight, &error);
      if (thumb.empty()) return Fail(o.input, error);
      sheet.push_back({{"frame", i}, {"seconds", at}, {"thumbnail", thumb}});
      // Times that have already passed are skipped, so an interval shorter than a frame gives one
      // picture a frame and builds up no backlog.
      nextPicture += every;
      while (nextPicture <= at) nextPicture += every;
    }
    // The sound up to the end of this frame.
    AudioPacket packet;
    while (!meters.empty() && audio.Next(static_cast<double>(i + 1) / fps, &packet, &error)) {
      meters[packet.track]->Take(packet.data);
    }
    // Next gives false both when there is no more sound before that time and when it fails; the
    // error text tells the two apart.
    if (!error.empty()) return Fail(o.input, error);
    progress.Update(i + 1);
  }
  ahead.reset();
  AudioPacket packet;
  // Takes the sound that lies after the end of the last frame.
  while (!meters.empty() && audio.Next(std::numeric_limits<double>::infinity(), &packet, &error)) {
    meters[packet.track]->Take(packet.data);
  }
  // The levels of the last spans reach the tracks here, so this has to come before WorstMoments
  // reads them.
  for (const auto& m : meters) m->Finish();
  if (!stats.Push(nullptr, &error)) return Fail(o.input, error);
  drain();
  progress.Done();
  // An entry without measurements would still hold zeros and pass for a black, frozen frame, so
  // the report is refused instead.
  if (measured != figures.size()) return Fail(o.input, "signalstats measured too few frames");

  std::vector<Moment> moments = WorstMoments(figures, tracks, fps, avi);
  // The moments' pictures: each frame's, or the last drawn before it for one that repeats it.
  for (Moment& m : moments) {
    // The reader below is new and has no earlier picture to repeat, so a frame that draws nothing
    // would come out blank. If nothing was drawn up to that point, the search stops at frame 0 and
    // the blank picture is the right one.
    std::uint64_t j = m.frame;
    while (j > 0 && !figures[j].drawn) --j;
    VideoReader again;
    FrameFigures scratch;
    if (!again.Open(avi, flags, &error) || !again.Decode(file.get(), j, &scratch, &error)) {
      return Fail(o.input, error);
    }
    m.thumbnail = Thumbnail(again.Current(), parity, kThumbWidth / 2, thumbHeight / 2, &error);
    if (m.thumbnail.empty()) return Fail(o.input, error);
  }

  report["info"]["displayAspect"] = std::to_string(display.num) + ":" + std::to_string(display.den);
  report["every"] = every;
  ordered_json frames = ordered_json::array();
  for (const FrameFigures& f : figures) {
    ordered_json entry;
    // A figure the filter did not give is NaN and is written as null.
    for (std::size_t k = 0; k < kVideoKeyCount; ++k) entry[kVideoKeys[k]] = f.value[k];
    entry["drawn"] = f.drawn;
    entry["indexGap"] = f.gap;
    // Present only for frames that failed, which keeps the other entries short.
    if (f.failed) entry["decodeFailed"] = true;
    frames.push_back(entry);
  }
  report["frames"] = frames;
  ordered_json sound = ordered_json::array();
  for (const Track& t : tracks) {
    ordered_json entry{{"stream", t.stream}, {"channels", t.channels}};
    if (!t.skipped.empty()) entry["skipped"] = t.skipped;
    ordered_json spans = ordered_json::array();
    for (const SoundFigures& s : t.spans) {
      ordered_json peak = ordered_json::array();
      ordered_json rms = ordered_json::array();
      // Silence is minus infinity dB, which JSON has no number for: null.
      for (const double v : s.peak) peak.push_back(Finite(v));
      for (const double v : s.rms) rms.push_back(Finite(v));
      spans.push_back({{"seconds", s.seconds}, {"peak", peak}, {"rms", rms}});
    }
    entry["levels"] = spans;
    sound.push_back(entry);
  }
  report["sound"] = sound;
  report["contactSheet"] = sheet;
  ordered_json worst = ordered_json::array();
  for (const Moment& m : moments) {
    worst.push_back({{"kind", m.kind},
                     {"what", m.what},
                     {"frame", m.frame},
                     {"frames", m.frames},
                     {"seconds", m.seconds},
                     {"thumbnail", m.thumbnail}});
  }
  report["worstMoments"] = worst;

  // The replacing error handler matters for text from the file, such as names, that is not valid
  // UTF-8: by default dump would throw.
  const std::string text =
      o.json ? report.dump(1, ' ', false, ordered_json::error_handler_t::replace) + "\n"
             : Html(report, figures, tracks, fps);
  media::OutputFile out;
  if (!out.Open(o.output, &error)) return Fail(o.output, error);
  if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
    // The reason is taken before Abandon does any file work of its own.
    const std::string why = media::WriteFailure();
    out.Abandon();
    return Fail(o.output, why);
  }
  // Success is reported only after Commit, which can still fail; the summary below goes to stderr,
  // apart from the report itself.
  if (!out.Commit(&error)) return Fail(o.output, error);
  media::OutputsComplete();
  if (!o.common.quiet) {
    std::fprintf(stderr, "drkplay: %s: %s measured, %zu worst moments, written to %s\n",
                 o.input.c_str(), CountText(figures.size(), "frame").c_str(), moments.size(),
                 o.output.c_str());
  }
  return 0;
}

}  // namespace drk::tool
