// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/field_measure.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "media/pixel_convert.h"
#include "media/pixels.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_ptr.h"

namespace drk::tool {
namespace {

constexpr std::uint64_t kRuns = 4;
// idet compares each picture with its neighbours, so the frames within a run are consecutive. One
// run of 16 is long enough to reach kLeastFrames by itself.
constexpr std::uint64_t kRunFrames = 16;
// The least evidence a verdict takes: frames found interlaced, and the share of them in one order.
constexpr std::uint64_t kLeastFrames = 12;

// One graph, buffer -> idet -> buffersink, for one run of consecutive pictures.
class Idet {
 public:
  bool Open(int width, int height) {
    graph_.reset(avfilter_graph_alloc());
    if (graph_ == nullptr) return false;
    graph_->nb_threads = 1;
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=yuv422p:time_base=1/25:pixel_aspect=1/1";
    AVFilterContext* idet = nullptr;
    // The chain stops at the first call that fails. The graph owns the filter contexts, so source_
    // and sink_ are plain pointers that die with graph_.
    return avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                        args.c_str(), nullptr, graph_.get()) >= 0 &&
           avfilter_graph_create_filter(&idet, avfilter_get_by_name("idet"), "idet", nullptr,
                                        nullptr, graph_.get()) >= 0 &&
           avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                        nullptr, graph_.get()) >= 0 &&
           avfilter_link(source_, 0, idet, 0) >= 0 && avfilter_link(idet, 0, sink_, 0) >= 0 &&
           avfilter_graph_config(graph_.get(), nullptr) >= 0;
  }

  // Takes the frame's picture (nullptr: the end of the run) and reads the verdicts idet has given
  // so far.
  bool Push(AVFrame* frame) {
    // With flags 0 the source takes over the frame's reference, so the caller's frame is empty
    // afterwards.
    if (av_buffersrc_add_frame_flags(source_, frame, 0) < 0) return false;
    FramePtr out(av_frame_alloc());
    if (out == nullptr) return false;
    // idet holds a picture back until it has seen the next one, so a push may yield nothing. A
    // negative answer just ends the draining.
    while (av_buffersink_get_frame(sink_, out.get()) >= 0) {
      ReadCounts(out->metadata);
      av_frame_unref(out.get());
    }
    return true;
  }

  // idet's counts of the run, as its last picture carries them.
  std::uint64_t tff = 0;
  std::uint64_t bff = 0;
  std::uint64_t progressive = 0;
  std::uint64_t undetermined = 0;

 private:
  void ReadCounts(const AVDictionary* metadata) {
    const auto count = [metadata](const char* key) -> std::uint64_t {
      const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
      return e != nullptr ? std::strtoull(e->value, nullptr, 10) : 0;
    };
    // These are running totals for the graph, so each picture's values replace the last ones
    // instead of being added. A missing key reads as 0.
    tff = count("lavfi.idet.multiple.tff");
    bff = count("lavfi.idet.multiple.bff");
    progressive = count("lavfi.idet.multiple.progressive");
    undetermined = count("lavfi.idet.multiple.undetermined");
  }

  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

}  // namespace

// Undetermined frames count in the total but never win: 5 progressive and 40 undetermined give
// "progressive in 5 of 45". On a tie the earlier test wins, top field before bottom before
// progressive.
std::string FieldMeasure::Evidence() const {
  const std::uint64_t most = std::max({tff, bff, progressive});
  const char* verdict = most == 0     ? "undetermined"
                        : most == tff ? "top field first"
                        : most == bff ? "bottom field first"
                                      : "progressive";
  return std::string(verdict) + " in " + std::to_string(most) + " of " + std::to_string(frames) +
         " frames sampled";
}

bool MeasuresFields(int height) {
  return height == 480 || height == 486 || height == 576;
}

// The order is decided only after the last run, so every early return leaves it kUnknown, even
// when earlier runs have added counts.
FieldMeasure MeasureFieldOrder(const media::AviFile& avi, std::FILE* file,
                               const Drkplay1Stream& stream) {
  FieldMeasure m;
  const int width = avi.header.width;
  // The height's sign in an AVI header tells the row order, not the size.
  const int height = std::abs(avi.header.height);
  const media::NamedOutput* yuy2 = media::FindNamedOutput("yuy2");
  if (!MeasuresFields(height) || width <= 0 || width % 2 != 0 || yuy2 == nullptr ||
      avi.frames.empty()) {
    return m;
  }
  DecoderInstance d;
  std::string error;
  if (!d.Open(stream, &error) || !BeginWith(d, *yuy2, width, height)) return m;
  const std::uint64_t total = avi.frames.size();
  // Rounded up, so a short file still gets a run: 10 frames make 1 run, 40 make 3.
  const std::uint64_t runs = std::min<std::uint64_t>(kRuns, (total + kRunFrames - 1) / kRunFrames);
  std::vector<std::uint8_t> data;
  std::uint64_t nextRun = 0;  // the first frame not yet sampled
  for (std::uint64_t r = 0; r < runs; ++r) {
    // Runs spread evenly over the file, none overlapping the last.
    const std::uint64_t start = std::max(
        nextRun,
        total > kRunFrames ? (total - kRunFrames) * r / std::max<std::uint64_t>(runs - 1, 1) : 0);
    const std::uint64_t end = std::min(total, start + kRunFrames);
    if (start >= end) break;
    nextRun = end;
    // A new graph for each run starts the counts at zero and keeps idet from comparing pictures
    // across the jump between runs.
    Idet idet;
    if (!idet.Open(width, height)) return m;
    std::uint64_t pushed = 0;
    for (std::uint64_t n = start; n < end; ++n) {
      if (!media::ReadAviFrame(file, avi.frames[n], &data)) continue;
      if (d.Decode(data) != DRKPLAY1_OK || d.info.drawn == 0) continue;
      FramePtr frame(av_frame_alloc());
      if (frame == nullptr) return m;
      frame->format = AV_PIX_FMT_YUV422P;
      frame->width = width;
      frame->height = height;
      frame->pts = static_cast<std::int64_t>(n);
      // Needs the format and size set above; the rows it allocates may be longer than the picture
      // is wide.
      if (av_frame_get_buffer(frame.get(), 0) < 0) return m;
      // The upright picture as three planes, copied into the frame's padded rows.
      thread_local std::vector<std::uint8_t> planes;
      // Full-size luma plus two half-width chroma planes: 720x576 takes 829440 bytes.
      planes.resize(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      // Turning a picture of even height upside down swaps its fields, so a wrong row order here
      // would reverse the verdict.
      media::PackedToPlanar422(d.frame.data(), false, width, height, planes.data(),
                               d.info.top_row_first != 1);
      const std::uint8_t* from = planes.data();
      // The planes lie back to back without padding, so `from` runs on from one to the next.
      // Chroma is halved in width only.
      for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? width : width / 2;
        for (int y = 0; y < height; ++y, from += w) {
          std::copy(from, from + w,
                    frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p]);
        }
      }
      if (!idet.Push(frame.get())) return m;
      ++pushed;
    }
    // The null frame makes idet release the picture it still holds, so the counts are complete
    // before they are added.
    if (pushed == 0 || !idet.Push(nullptr)) continue;
    m.measured = true;
    m.tff += idet.tff;
    m.bff += idet.bff;
    m.progressive += idet.progressive;
    m.frames += idet.tff + idet.bff + idet.progressive + idet.undetermined;
  }
  const std::uint64_t interlaced = m.tff + m.bff;
  const std::uint64_t most = std::max(m.tff, m.bff);
  // In whole numbers, 45 top and 5 bottom just pass (450 >= 450), while 44 and 6 fail (440 < 450).
  // A tie cannot pass, so the comparison below is never between equals.
  if (most >= kLeastFrames && 10 * most >= 9 * interlaced && interlaced > m.progressive) {
    m.order = m.tff > m.bff ? media::FieldOrder::kTopFirst : media::FieldOrder::kBottomFirst;
  }
  return m;
}

}  // namespace drk::tool
