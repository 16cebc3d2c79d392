// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/deinterlace.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "media/pixel_convert.h"
#include "media/scaler.h"
#include "tools/drkplay/ffmpeg_ptr.h"

namespace drk::tool {

using media::CodecFrameBytes;
using media::CodecPlanes;
using media::PackedToPlanes422;
using media::PixelFormatOf;

// On any other text, the empty string included, *rate keeps its old value. kNone never comes from
// here.
bool ParseDeinterlaceRate(const std::string& text, DeinterlaceRate* rate) {
  if (text == "frame") {
    *rate = DeinterlaceRate::kFrame;
  } else if (text == "field") {
    *rate = DeinterlaceRate::kField;
  } else {
    return false;
  }
  return true;
}

namespace {

// Pictures of one format and size from a pool of buffers, used again once every reference to one
// is let go of (on whichever thread): no new memory for each frame.
class FramePool {
 public:
  static constexpr std::size_t kPadding = 256;

  bool Open(AVPixelFormat pixels, int width, int height) {
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    // Rows of a multiple of 64 bytes, as libavfilter's own buffers, and room past the last for
    // the vector code of the filters.
    int lines[4] = {};
    if (av_image_fill_linesizes(lines, pixels, width) < 0) return false;
    std::ptrdiff_t strides[4] = {};
    for (int i = 0; i < 4; ++i) strides[i] = lines_[i] = (lines[i] + 63) & ~63;
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, pixels, height, strides) < 0) return false;
    std::size_t bytes = 0;
    for (int i = 0; i < 4; ++i) {
      offsets_[i] = bytes;
      bytes += sizes[i];
    }
    pool_.reset(av_buffer_pool_init(bytes + kPadding, nullptr));
    return pool_ != nullptr;
  }
  FramePtr Take() const {
    FramePtr frame(av_frame_alloc());
    if (frame == nullptr) return nullptr;
    frame->buf[0] = av_buffer_pool_get(pool_.get());
    if (frame->buf[0] == nullptr) return nullptr;
    frame->format = pixels_;
    frame->width = width_;
    frame->height = height_;
    for (int i = 0; i < 4; ++i) {
      frame->linesize[i] = lines_[i];
      frame->data[i] = lines_[i] != 0 ? frame->buf[0]->data + offsets_[i] : nullptr;
    }
    return frame;
  }

 private:
  BufferPoolPtr pool_;
  AVPixelFormat pixels_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  int lines_[4] = {};
  std::size_t offsets_[4] = {};
};

bool Failed(const std::string& what, std::string* error) {
  *error = what;
  return false;
}

void MarkFields(AVFrame* frame, bool interlaced, bool topFirst) {
#ifdef AV_FRAME_FLAG_INTERLACED
  frame->flags &= ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
  if (interlaced) frame->flags |= AV_FRAME_FLAG_INTERLACED;
  if (topFirst) frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
  frame->interlaced_frame = interlaced ? 1 : 0;
  frame->top_field_first = topFirst ? 1 : 0;
#endif
}

// One filter graph on one thread at a time: a buffer source of `pixels` at `width` x `height`,
// `chain`, and a buffer sink; libavfilter converts between the filters' formats where they differ,
// as it does in ffmpeg.
class Chain {
 public:
  bool Open(AVPixelFormat pixels, int width, int height, const DeinterlaceSettings& s,
            const std::string& chain) {
    graph_.reset(avfilter_graph_alloc());
    if (graph_ == nullptr) return false;
    // Each graph runs on the thread that uses it: the pictures are spread over the threads, not
    // the rows of one picture (a pool of its own would wake its threads three times a picture).
    graph_->nb_threads = 1;
    const std::string source = "video_size=" + std::to_string(width) + "x" +
                               std::to_string(height) + ":pix_fmt=" + av_get_pix_fmt_name(pixels) +
                               ":time_base=" + std::to_string(s.frameScale) + "/" +
                               std::to_string(s.frameRate) + ":pixel_aspect=1/1";
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", source.c_str(),
                                     nullptr, graph_.get()) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph_.get()) < 0) {
      return false;
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
      avfilter_inout_free(&outputs);
      avfilter_inout_free(&inputs);
      return false;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const int parsed =
        avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return parsed >= 0 && avfilter_graph_config(graph_.get(), nullptr) >= 0;
  }

  // The pixel format the filter `name` takes in this graph.
  AVPixelFormat InputFormatOf(const char* name) const {
    for (unsigned i = 0; i < graph_->nb_filters; ++i) {
      const AVFilterContext* f = graph_->filters[i];
      if (std::strcmp(f->filter->name, name) == 0 && f->nb_inputs > 0) {
        return static_cast<AVPixelFormat>(f->inputs[0]->format);
      }
    }
    return AV_PIX_FMT_NONE;
  }

  // Takes `frame`'s reference; nullptr ends the pictures.
  bool Push(AVFrame* frame) { return av_buffersrc_add_frame_flags(source_, frame, 0) >= 0; }
  // 0 with a picture in `out`, AVERROR(EAGAIN) or AVERROR_EOF without one, or another error.
  int Pull(AVFrame* out) { return av_buffersink_get_frame(sink_, out); }
  AVRational InputTimeBase() const { return source_->outputs[0]->time_base; }
  AVRational OutputTimeBase() const { return av_buffersink_get_time_base(sink_); }

 private:
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// The pictures of one frame: the frame with its neighbours, deinterlaced on one thread and
// prepared for the container's sink there.
struct FilterJob {
  FramePtr prev;  // nullptr for the first frame of the range
  FramePtr cur;
  FramePtr next;                                   // nullptr for the last
  std::vector<std::vector<std::uint8_t>> packets;  // one picture, or one a field
  std::string error;
  bool posted = false;  // to a decoding thread
  bool ok = false;
  bool done = false;
};

class DeinterlacingSink final : public FrameSink {
 public:
  DeinterlacingSink(const DeinterlaceSettings& s, std::unique_ptr<FrameSink> inner)
      : s_(s),
        inner_(std::move(inner)),
        number_(s.rate == DeinterlaceRate::kField ? 2 * s.firstNumber : s.firstNumber) {}

  bool Open(std::string* error) override { return OpenFilters(error) && inner_->Open(error); }

  // On the decoding threads: the frame upright, in the pixel format of the deinterlacer, held by
  // the sink until it is written (the packet names it), so that no picture is copied on the
  // thread that writes.
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string* error) const override {
    const std::uint8_t* planes[4];
    int strides[4];
    CodecPlanes(*s_.format, frame, s_.width, s_.height, topRowFirst, planes, strides);
    FramePtr picture;
    const bool packed = pixels_ == AV_PIX_FMT_YUYV422 || pixels_ == AV_PIX_FMT_UYVY422;
    if (packed && filterPixels_ == AV_PIX_FMT_YUV422P && s_.width % 2 == 0) {
      // The samples of packed 4:2:2 as bwdif's 4:2:2 planes, as libavfilter's conversion makes
      // them, in one pass.
      picture = frames_.Take();
      if (picture == nullptr) return Failed("out of memory", error);
      PackedToPlanes422(planes[0], strides[0], pixels_ == AV_PIX_FMT_UYVY422, s_.width, s_.height,
                        picture->data, picture->linesize);
    } else if (pixels_ == filterPixels_) {
      picture = frames_.Take();
      if (picture == nullptr) return Failed("out of memory", error);
      av_image_copy(picture->data, picture->linesize, planes, strides, pixels_, s_.width,
                    s_.height);
    } else {
      // Converted by a graph of the same conversion libavfilter makes in front of bwdif.
      // (Into the pool of pictures held: each converter's own pool would keep as many.)
      std::unique_ptr<Chain> converter = TakeConverter();
      FramePtr in = codecFrames_.Take();
      FramePtr out(av_frame_alloc());
      picture = frames_.Take();
      if (converter == nullptr || in == nullptr || out == nullptr || picture == nullptr) {
        return Failed("cannot set up the deinterlacing filter", error);
      }
      av_image_copy(in->data, in->linesize, planes, strides, pixels_, s_.width, s_.height);
      MarkFields(in.get(), true, s_.fields == FieldOrder::kTopFirst);
      if (!converter->Push(in.get()) || converter->Pull(out.get()) < 0) {
        return Failed("the deinterlacing filter cannot convert a picture", error);
      }
      av_image_copy(picture->data, picture->linesize, const_cast<const std::uint8_t**>(out->data),
                    out->linesize, filterPixels_, s_.width, s_.height);
      GiveBackConverter(std::move(converter));
    }
    std::lock_guard<std::mutex> lock(heldMutex_);
    const std::uint64_t id = nextHeld_++;
    held_[id] = std::move(picture);
    packet->resize(sizeof id);
    std::memcpy(packet->data(), &id, sizeof id);
    return true;
  }

  // In frame order: frame n is deinterlaced once frame n + 1 is here, on a decoding thread.
  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    std::uint64_t id = 0;
    if (packet.size() != sizeof id)
      return Failed("a picture was not prepared to deinterlace", error);
    std::memcpy(&id, packet.data(), sizeof id);
    FramePtr frame;
    {
      std::lock_guard<std::mutex> lock(heldMutex_);
      const auto held = held_.find(id);
      if (held != held_.end()) {
        frame = std::move(held->second);
        held_.erase(held);
      }
    }
    if (frame != nullptr) {
      lastId_ = id;
    } else if (id == lastId_ && pending_ != nullptr) {
      // The frame loop writes the last picture again for a frame the codec did not draw.
      frame.reset(av_frame_clone(pending_.get()));
      if (frame == nullptr) return Failed("out of memory", error);
    } else {
      return Failed("a picture was not prepared to deinterlace", error);
    }
    if (pending_ != nullptr) {
      FramePtr next(av_frame_clone(frame.get()));
      if (next == nullptr) return Failed("out of memory", error);
      if (!Submit(std::move(next), error)) return false;
    }
    pending_ = std::move(frame);
    return WriteDone(false, error);
  }

  bool Finish(std::string* error) override {
    if (pending_ != nullptr && !Submit(nullptr, error)) return false;
    return WriteDone(true, error) && inner_->Finish(error);
  }

  std::string Coding() const override { return inner_->Coding(); }

 private:
  // A set of graphs, used by one job at a time: the deinterlacer and the conversion after it.
  struct Filter {
    Chain deinterlace;
    std::unique_ptr<Chain> after;  // nullptr when bwdif gives the codec's layout at the output size
    bool used = false;             // has deinterlaced a picture (see Run)
    std::int64_t pts = 0;          // of the next picture it is given
    std::vector<std::uint8_t> picture;  // in the codec's layout, for the container's sink
  };

  bool OpenFilters(std::string* error) {
    // libavfilter's notes on the formats it converts between are not the user's concern.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    pixels_ = PixelFormatOf(*s_.format);
    if (pixels_ == AV_PIX_FMT_NONE) return Failed("cannot set up the deinterlacing filter", error);
    // bwdif, ffmpeg's best deinterlacer; the pictures then back in the codec's layout, scaled with
    // the bicubic filter when the output has another size.
    const std::string bwdif = std::string("bwdif=mode=") +
                              (s_.rate == DeinterlaceRate::kField ? "send_field" : "send_frame") +
                              ":parity=" + (s_.fields == FieldOrder::kTopFirst ? "tff" : "bff");
    const bool resized = s_.outWidth != s_.width || s_.outHeight != s_.height;
    const std::string scale = resized ? "scale=" + std::to_string(s_.outWidth) + ":" +
                                            std::to_string(s_.outHeight) + ":flags=bicubic,"
                                      : "";
    const std::string back = std::string("format=pix_fmts=") + av_get_pix_fmt_name(pixels_);
    // The whole chain as one graph, to learn the format libavfilter gives bwdif: each set of
    // graphs is this one cut at bwdif's input and output, with the same conversions.
    const std::string whole = bwdif + ":deint=all," + scale + back;
    Chain probe;
    if (!probe.Open(pixels_, s_.width, s_.height, s_, whole) ||
        (filterPixels_ = probe.InputFormatOf("bwdif")) == AV_PIX_FMT_NONE) {
      return Failed("libavfilter cannot deinterlace " + std::string(s_.format->name) + " with \"" +
                        whole + "\"",
                    error);
    }
    if (!frames_.Open(filterPixels_, s_.width, s_.height) ||
        !codecFrames_.Open(pixels_, s_.width, s_.height)) {
      return Failed("out of memory", error);
    }
    converterChain_ = std::string("format=pix_fmts=") + av_get_pix_fmt_name(filterPixels_);
    // Frames not marked interlaced pass bwdif untouched: each deinterlacer is given a frame's
    // neighbours as such (see Run).
    deinterlaceChain_ = bwdif + ":deint=interlaced";
    afterChain_ = (resized || filterPixels_ != pixels_) ? scale + back : "";
    // One set of graphs now; more as jobs run at once (each with memory of its own).
    ahead_ = static_cast<std::size_t>(std::max(1, s_.threads)) + 1;
    std::unique_ptr<Filter> f = NewFilter();
    if (f == nullptr) return Failed("cannot set up the deinterlacing filter", error);
    spare_.push_back(f.get());
    filters_.push_back(std::move(f));
    std::unique_ptr<Chain> converter = TakeConverter();
    if (filterPixels_ != pixels_ && converter == nullptr) {
      return Failed("cannot set up the deinterlacing filter", error);
    }
    GiveBackConverter(std::move(converter));
    return true;
  }

  std::unique_ptr<Filter> NewFilter() const {
    auto f = std::make_unique<Filter>();
    if (!OpenFilter(*f)) return nullptr;
    f->picture.resize(CodecFrameBytes(*s_.format, s_.outWidth, s_.outHeight));
    return f;
  }

  bool OpenFilter(Filter& f) const {
    f.used = false;
    if (!f.deinterlace.Open(filterPixels_, s_.width, s_.height, s_, deinterlaceChain_)) {
      return false;
    }
    if (afterChain_.empty()) return true;
    f.after = std::make_unique<Chain>();
    return f.after->Open(filterPixels_, s_.width, s_.height, s_, afterChain_);
  }

  // A converter to the deinterlacer's format that no other thread uses: a spare one, or a new one.
  std::unique_ptr<Chain> TakeConverter() const {
    if (filterPixels_ == pixels_) return nullptr;
    {
      std::lock_guard<std::mutex> lock(convertersMutex_);
      if (!converters_.empty()) {
        std::unique_ptr<Chain> c = std::move(converters_.back());
        converters_.pop_back();
        return c;
      }
    }
    auto c = std::make_unique<Chain>();
    if (!c->Open(pixels_, s_.width, s_.height, s_, converterChain_)) return nullptr;
    return c;
  }
  void GiveBackConverter(std::unique_ptr<Chain> c) const {
    if (c == nullptr) return;
    std::lock_guard<std::mutex> lock(convertersMutex_);
    converters_.push_back(std::move(c));
  }

  // A packet's buffer to prepare a picture in: one written before, or a new one.
  std::vector<std::uint8_t> TakePacket() const {
    std::lock_guard<std::mutex> lock(packetsMutex_);
    if (packets_.empty()) return {};
    std::vector<std::uint8_t> p = std::move(packets_.back());
    packets_.pop_back();
    return p;
  }

  // Gives `f` a copy of `frame`'s reference, numbered and marked as to be deinterlaced or not.
  static bool Give(Filter& f, const AVFrame* frame, bool interlaced, bool topFirst) {
    FramePtr ref(av_frame_clone(frame));
    if (ref == nullptr) return false;
    ref->pts = f.pts++;
    MarkFields(ref.get(), interlaced, topFirst);
    return f.deinterlace.Push(ref.get());
  }

  // Deinterlaces job.cur. bwdif keeps the frame before and after the one it deinterlaces and
  // passes frames not marked interlaced through unchanged, so each job's graph is given the
  // previous frame and the next as passing frames around the one to deinterlace, and gives the
  // same pictures as a single graph given every frame: the first frame of the range meets a new
  // graph (its first field interpolated within the field, as bwdif begins), the last one the end
  // of the pictures (its last field so too). A graph whose first picture is another frame's has
  // deinterlaced one picture before it, whose output is dropped, so that bwdif is past its start.
  bool Run(Filter& f, FilterJob& job) const {
    const bool tff = s_.fields == FieldOrder::kTopFirst;
    if (job.prev == nullptr && f.used && !OpenFilter(f)) {
      return Failed("cannot set up the deinterlacing filter", &job.error);
    }
    if (job.prev != nullptr && !f.used) {
      if (!Give(f, job.prev.get(), true, tff) || !Give(f, job.prev.get(), false, tff)) {
        return Failed("the deinterlacing filter refuses a frame", &job.error);
      }
      if (!Drain(f, nullptr, job)) return false;
    }
    f.used = true;
    const std::int64_t pts = f.pts + (job.prev != nullptr ? 1 : 0);
    if ((job.prev != nullptr && !Give(f, job.prev.get(), false, tff)) ||
        !Give(f, job.cur.get(), true, tff) ||
        (job.next != nullptr && !Give(f, job.next.get(), false, tff)) ||
        (job.next == nullptr && !f.deinterlace.Push(nullptr))) {
      return Failed("the deinterlacing filter refuses a frame", &job.error);
    }
    return Drain(f, &pts, job);
  }

  // Takes what the graph has ready: with `pts`, the pictures of the frame given that number
  // (anything else is a frame passing through) prepared for the container's sink into job.packets;
  // without, nothing is kept.
  bool Drain(Filter& f, const std::int64_t* pts, FilterJob& job) const {
    FramePtr out(av_frame_alloc());
    FramePtr after(av_frame_alloc());
    if (out == nullptr || after == nullptr) return Failed("out of memory", &job.error);
    const AVRational in = f.deinterlace.InputTimeBase();
    const AVRational outBase = f.deinterlace.OutputTimeBase();
    for (;;) {
      const int got = f.deinterlace.Pull(out.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Failed("the deinterlacing filter failed", &job.error);
      if (pts == nullptr || av_rescale_q(out->pts, outBase, in) < *pts) {
        av_frame_unref(out.get());
        continue;
      }
      AVFrame* picture = out.get();
      if (f.after != nullptr) {
        if (!f.after->Push(out.get()) || f.after->Pull(after.get()) < 0) {
          return Failed("the deinterlacing filter failed", &job.error);
        }
        picture = after.get();
      }
      const std::uint8_t* planes[4];
      int strides[4];
      CodecPlanes(*s_.format, f.picture.data(), s_.outWidth, s_.outHeight, true, planes, strides);
      std::uint8_t* to[4] = {const_cast<std::uint8_t*>(planes[0]),
                             const_cast<std::uint8_t*>(planes[1]),
                             const_cast<std::uint8_t*>(planes[2]), nullptr};
      av_image_copy(to, strides, const_cast<const std::uint8_t**>(picture->data), picture->linesize,
                    pixels_, s_.outWidth, s_.outHeight);
      av_frame_unref(out.get());
      av_frame_unref(after.get());
      job.packets.push_back(TakePacket());
      if (!inner_->Prepare(f.picture.data(), true, &job.packets.back(), &job.error)) return false;
    }
  }

  // The job of the pending frame, its next frame `next` (nullptr: it is the last): on a decoding
  // thread, or here when there are none.
  bool Submit(FramePtr next, std::string* error) {
    auto job = std::make_unique<FilterJob>();
    if (before_ != nullptr) {
      job->prev.reset(av_frame_clone(before_.get()));
      if (job->prev == nullptr) return Failed("out of memory", error);
    }
    job->cur.reset(av_frame_clone(pending_.get()));
    if (job->cur == nullptr) return Failed("out of memory", error);
    job->next = std::move(next);
    before_ = std::move(pending_);
    FilterJob* queued = job.get();
    queued->posted = static_cast<bool>(post_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      if (queued->posted) ++posted_;
    }
    if (queued->posted) {
      post_([this, queued] { RunJob(*queued); });
    } else {
      RunJob(*queued);
    }
    return true;
  }

  // Runs a job with a filter no other thread uses: a spare one, or a new one.
  void RunJob(FilterJob& job) {
    Filter* f = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        f = spare_.back();
        spare_.pop_back();
      }
    }
    if (f == nullptr) {
      std::unique_ptr<Filter> more = NewFilter();
      std::lock_guard<std::mutex> lock(mutex_);
      if (more != nullptr) {
        f = more.get();
        filters_.push_back(std::move(more));
      }
    }
    const bool ok =
        f != nullptr ? Run(*f, job) : Failed("cannot set up the deinterlacing filter", &job.error);
    // Its frames are let go of here, not by the thread that writes.
    job.prev.reset();
    job.cur.reset();
    job.next.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (f != nullptr) spare_.push_back(f);
      job.ok = ok;
      job.done = true;
      if (job.posted) --posted_;
    }
    done_.notify_all();
  }

  // Writes the pictures of the jobs done, in order: all of them with `all`, else those done so
  // far and then as many as keep at most one job a decoding thread, and one more, in hand.
  bool WriteDone(bool all, std::string* error) {
    const std::size_t most = all ? 0 : ahead_;
    for (;;) {
      std::unique_ptr<FilterJob> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (jobs_.empty()) return true;
        if (!jobs_.front()->done) {
          if (jobs_.size() <= most) return true;
          done_.wait(lock, [this] { return jobs_.front()->done; });
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (!job->ok) return Failed(job->error, error);
      for (const std::vector<std::uint8_t>& p : job->packets) {
        if (!inner_->Write(number_++, p, error)) return false;
      }
      std::lock_guard<std::mutex> lock(packetsMutex_);
      for (std::vector<std::uint8_t>& p : job->packets) packets_.push_back(std::move(p));
    }
  }

  void RunTasksWith(std::function<void(std::function<void()>)> post) override {
    if (!post) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return posted_ == 0; });
    }
    post_ = std::move(post);
  }

  DeinterlaceSettings s_;
  std::unique_ptr<FrameSink> inner_;
  std::uint64_t number_;                          // of the next picture written
  AVPixelFormat pixels_ = AV_PIX_FMT_NONE;        // the codec's layout
  AVPixelFormat filterPixels_ = AV_PIX_FMT_NONE;  // what bwdif takes
  FramePool frames_;                              // filterPixels_, for the pictures held
  FramePool codecFrames_;                         // pixels_, for the converters
  std::string converterChain_;
  std::string deinterlaceChain_;
  std::string afterChain_;
  mutable std::mutex convertersMutex_;
  mutable std::vector<std::unique_ptr<Chain>> converters_;

  mutable std::mutex packetsMutex_;
  mutable std::vector<std::vector<std::uint8_t>> packets_;  // written, their buffers kept
  // The pictures prepared and not yet written, by the number their packet holds.
  mutable std::mutex heldMutex_;
  mutable std::map<std::uint64_t, FramePtr> held_;
  mutable std::uint64_t nextHeld_ = 1;
  std::uint64_t lastId_ = 0;  // the picture written last (pending_)

  std::vector<std::unique_ptr<Filter>> filters_;  // one for each job run at once
  std::size_t ahead_ = 1;                         // jobs submitted and not written, at most
  FramePtr before_;                               // the frame before the pending one
  FramePtr pending_;                              // written, waiting for its next frame
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::unique_ptr<FilterJob>> jobs_;  // submitted, in frame order
  std::vector<Filter*> spare_;                   // the filters no job runs with
  // Runs a task on a decoding thread (empty: none); of the jobs given it, those not done.
  std::function<void(std::function<void()>)> post_;
  std::size_t posted_ = 0;
};

}  // namespace

// Only the format pointer is copied, so what it points to must outlive the sink.
std::unique_ptr<FrameSink> MakeDeinterlacingSink(const DeinterlaceSettings& settings,
                                                 std::unique_ptr<FrameSink> inner) {
  return std::make_unique<DeinterlacingSink>(settings, std::move(inner));
}

}  // namespace drk::tool
