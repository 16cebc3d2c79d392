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

#include <cstring>
#include <vector>

#include "media/scaler.h"

namespace drk::tool {

using media::CodecFrameBytes;
using media::CodecPlanes;
using media::FlipFrame;
using media::PixelFormatOf;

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

class DeinterlacingSink final : public FrameSink {
 public:
  DeinterlacingSink(const DeinterlaceSettings& s, std::unique_ptr<FrameSink> inner)
      : s_(s),
        inner_(std::move(inner)),
        number_(s.rate == DeinterlaceRate::kField ? 2 * s.firstNumber : s.firstNumber) {}
  ~DeinterlacingSink() override {
    avfilter_graph_free(&graph_);
    av_frame_free(&in_);
    av_frame_free(&out_);
  }

  bool Open(std::string* error) override { return OpenGraph(error) && inner_->Open(error); }

  // The frame upright, in the codec's layout: the filter takes it in Write.
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string*) const override {
    packet->assign(frame, frame + CodecFrameBytes(*s_.format, s_.width, s_.height));
    if (!topRowFirst) FlipFrame(*s_.format, s_.width, s_.height, packet->data());
    return true;
  }

  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    if (av_frame_make_writable(in_) < 0) return Failed("out of memory", error);
    const std::uint8_t* planes[4];
    int strides[4];
    CodecPlanes(*s_.format, packet.data(), s_.width, s_.height, true, planes, strides);
    av_image_copy(in_->data, in_->linesize, planes, strides, pixels_, s_.width, s_.height);
    in_->pts = static_cast<std::int64_t>(pushed_++);
    in_->interlaced_frame = 1;
    in_->top_field_first = s_.fields == FieldOrder::kTopFirst ? 1 : 0;
    if (av_buffersrc_add_frame_flags(source_, in_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
      return Failed("the deinterlacing filter refuses a frame", error);
    }
    return Drain(error);
  }

  bool Finish(std::string* error) override {
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) < 0) {
      return Failed("the deinterlacing filter cannot end", error);
    }
    return Drain(error) && inner_->Finish(error);
  }

  std::string Coding() const override { return inner_->Coding(); }

 private:
  static bool Failed(const char* what, std::string* error) {
    *error = what;
    return false;
  }

  bool OpenGraph(std::string* error) {
    // libavfilter's notes on the formats it converts between are not the user's concern.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    pixels_ = PixelFormatOf(*s_.format);
    graph_ = avfilter_graph_alloc();
    in_ = av_frame_alloc();
    out_ = av_frame_alloc();
    if (pixels_ == AV_PIX_FMT_NONE || graph_ == nullptr || in_ == nullptr || out_ == nullptr) {
      return Failed("cannot set up the deinterlacing filter", error);
    }
    graph_->nb_threads = s_.threads;
    in_->format = pixels_;
    in_->width = s_.width;
    in_->height = s_.height;
    if (av_frame_get_buffer(in_, 0) < 0) return Failed("out of memory", error);
    const char* name = av_get_pix_fmt_name(pixels_);
    const std::string source = "video_size=" + std::to_string(s_.width) + "x" +
                               std::to_string(s_.height) + ":pix_fmt=" + name +
                               ":time_base=" + std::to_string(s_.frameScale) + "/" +
                               std::to_string(s_.frameRate) + ":pixel_aspect=1/1";
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", source.c_str(),
                                     nullptr, graph_) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph_) < 0) {
      return Failed("libavfilter has no buffer source or sink", error);
    }
    // bwdif, ffmpeg's best deinterlacer; the pictures then back in the codec's layout, scaled with
    // the bicubic filter when the output has another size.
    std::string chain = std::string("bwdif=mode=") +
                        (s_.rate == DeinterlaceRate::kField ? "send_field" : "send_frame") +
                        ":parity=" + (s_.fields == FieldOrder::kTopFirst ? "tff" : "bff") +
                        ":deint=all";
    if (s_.outWidth != s_.width || s_.outHeight != s_.height) {
      chain += ",scale=" + std::to_string(s_.outWidth) + ":" + std::to_string(s_.outHeight) +
               ":flags=bicubic";
    }
    chain += std::string(",format=pix_fmts=") + name;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
      avfilter_inout_free(&outputs);
      avfilter_inout_free(&inputs);
      return Failed("out of memory", error);
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const int parsed = avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (parsed < 0 || avfilter_graph_config(graph_, nullptr) < 0) {
      *error = "libavfilter cannot deinterlace " + std::string(s_.format->name) + " with \"" +
               chain + "\"";
      return false;
    }
    picture_.resize(CodecFrameBytes(*s_.format, s_.outWidth, s_.outHeight));
    return true;
  }

  // Hands every picture the filter has ready to the container's sink.
  bool Drain(std::string* error) {
    for (;;) {
      const int got = av_buffersink_get_frame(sink_, out_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Failed("the deinterlacing filter failed", error);
      const std::uint8_t* planes[4];
      int strides[4];
      CodecPlanes(*s_.format, picture_.data(), s_.outWidth, s_.outHeight, true, planes, strides);
      std::uint8_t* to[4] = {const_cast<std::uint8_t*>(planes[0]),
                             const_cast<std::uint8_t*>(planes[1]),
                             const_cast<std::uint8_t*>(planes[2]), nullptr};
      av_image_copy(to, strides, const_cast<const std::uint8_t**>(out_->data), out_->linesize,
                    pixels_, s_.outWidth, s_.outHeight);
      av_frame_unref(out_);
      if (!inner_->Prepare(picture_.data(), true, &packet_, error) ||
          !inner_->Write(number_++, packet_, error)) {
        return false;
      }
    }
  }

  DeinterlaceSettings s_;
  std::unique_ptr<FrameSink> inner_;
  std::uint64_t number_;  // of the next picture written
  std::uint64_t pushed_ = 0;
  AVPixelFormat pixels_ = AV_PIX_FMT_NONE;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* in_ = nullptr;
  AVFrame* out_ = nullptr;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> packet_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeDeinterlacingSink(const DeinterlaceSettings& settings,
                                                 std::unique_ptr<FrameSink> inner) {
  return std::make_unique<DeinterlacingSink>(settings, std::move(inner));
}

}  // namespace drk::tool
