// SPDX-License-Identifier: BSD-2-Clause
// drkplay thumbnail: one PNG picture of a DRK1 or YUY2 AVI for file managers, written as the
// thumbnailers of the desktops write theirs (the .thumbnailer entry drkplay installs runs it for
// video/x-drk1-avi). It decodes a few frames through the codec as convert does, takes the first
// of them that is not a flat picture (a black or single-colour frame), turns it upright, and
// scales it with libswscale to the stream's display aspect, its longer side the size asked for
// (never larger than the picture shows). It reads nothing but the input and writes nothing but
// the output, so it runs in the sandboxes thumbnail factories put their thumbnailers in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "drkplay1/drkplay1.h"
#include "media/avi.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/partial_outputs.h"
#include "media/picture_files.h"
#include "media/pixels.h"
#include "media/scaler.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_ptr.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace drk::tool {

using media::AviFile;
using media::CodecPlanes;
using media::DefaultPixelAspect;
using media::FieldOrder;
using media::FilePtr;
using media::FindNamedOutput;
using media::FourCCText;
using media::kFourCCDrk1;
using media::kFourCCYuy2;
using media::NamedOutput;
using media::OutputFile;
using media::PixelFormatOf;
using media::ReadAvi;
using media::ReadAviFrame;
using media::SameFourCC;
namespace {

// A picture whose luma varies less than this (its standard deviation, in 8-bit steps) is flat: a
// black, grey or single-colour frame, which says nothing of the capture.
constexpr double kFlatSpread = 8.0;
// Frames looked at from a chosen place for one that is drawn (a frame that repeats the last
// picture has none of its own).
constexpr std::uint64_t kDrawnSearch = 32;

// The size of the thumbnail: the stream's display aspect, the longer side `size` or, for a
// smaller picture, the size it shows at.
void ThumbnailSize(const AviFile& avi, int size, int* width, int* height) {
  const int w = avi.header.width;
  const int h = std::abs(avi.header.height);
  media::Ratio display = avi.displayAspect;
  if (display.num <= 0 || display.den <= 0) {
    const media::Ratio pixel = DefaultPixelAspect(w, h);
    display = media::Reduced(static_cast<std::int64_t>(pixel.num) * w,
                             static_cast<std::int64_t>(pixel.den) * h);
  }
  const double aspect = static_cast<double>(display.num) / display.den;
  // Shown at the stream's height, its width stretched or narrowed to the aspect.
  const double shownWidth = h * aspect;
  const double shownHeight = h;
  const double scale = std::min(1.0, size / std::max(shownWidth, shownHeight));
  *width = std::max(1, static_cast<int>(std::lround(shownWidth * scale)));
  *height = std::max(1, static_cast<int>(std::lround(shownHeight * scale)));
}

// The standard deviation of a picture's luma (BT.601 weights of its RGB).
double LumaSpread(const std::vector<std::uint8_t>& rgb) {
  const std::size_t pixels = rgb.size() / 3;
  if (pixels == 0) return 0;
  double sum = 0;
  double squares = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    sum += y;
    squares += y * y;
  }
  const double mean = sum / static_cast<double>(pixels);
  return std::sqrt(std::max(0.0, squares / static_cast<double>(pixels) - mean * mean));
}

class Thumbnailer {
 public:
  Thumbnailer(const ThumbnailOptions& o, const AviFile& avi, std::FILE* file)
      : o_(o), avi_(avi), file_(file) {}
  Thumbnailer(const Thumbnailer&) = delete;
  Thumbnailer& operator=(const Thumbnailer&) = delete;

  // Opens the codec for the stream with the format it proposes for a 24-bit screen, or YUY2 when
  // libswscale cannot read that one. Answers 0 or the exit status of the error.
  int Open() {
    std::string error;
    if (!OpenVideoDecoder(d_, avi_, std::nullopt, &error)) return Fail(o_.input, error);
    ThumbnailSize(avi_, o_.size, &width_, &height_);
    const NamedOutput* proposed = ProposedFormat(d_, &error);
    if (proposed != nullptr && PixelFormatOf(*proposed) != AV_PIX_FMT_NONE && Begin(*proposed)) {
      return 0;
    }
    const NamedOutput* yuy2 = FindNamedOutput("yuy2");
    if (!Begin(*yuy2)) return Fail(o_.input, d_.refusal);
    return 0;
  }

  // Decodes frame `index` or the first drawn one after it into `rgb` at the thumbnail's size.
  // False when none of them is drawn, or one cannot be read or decoded (`problem` says which).
  bool Picture(std::uint64_t index, std::vector<std::uint8_t>* rgb, std::uint64_t* shown) {
    const std::uint64_t end = std::min<std::uint64_t>(avi_.frames.size(), index + kDrawnSearch);
    for (std::uint64_t i = index; i < end; ++i) {
      if (!ReadAviFrame(file_, avi_.frames[i], &data_)) {
        problem_ = "frame " + std::to_string(i) + " cannot be read";
        return false;
      }
      int result = d_.Decode(data_);
      // A codec that took the format may still find it cannot write it for this stream.
      if (result == DRKPLAY1_ERROR_OUTPUT && d_.format != FindNamedOutput("yuy2")) {
        if (!Begin(*FindNamedOutput("yuy2"))) {
          problem_ = d_.refusal;
          return false;
        }
        result = d_.Decode(data_);
      }
      if (result != DRKPLAY1_OK) {
        problem_ = "frame " + std::to_string(i) + ": " + d_.Message();
        return false;
      }
      if (d_.info.drawn == 0) continue;
      Scale(d_.info.top_row_first == 1, rgb);
      *shown = i;
      return true;
    }
    problem_ = "no frame from " + std::to_string(index) + " to " + std::to_string(end - 1) +
               " holds a picture";
    return false;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& problem() const { return problem_; }

 private:
  bool Begin(const NamedOutput& format) {
    const int w = avi_.header.width;
    const int h = std::abs(avi_.header.height);
    scaler_.reset();
    if (!BeginWith(d_, format, w, h)) return false;
    // The whole frame at once: at a thumbnail's size the two fields of an interlaced picture
    // blend into one picture, as a still of the scene.
    scaler_.reset(media::MakeFieldScaler(FieldOrder::kUnknown, w, h, PixelFormatOf(format), width_,
                                         height_, AV_PIX_FMT_RGB24, SWS_BICUBIC));
    if (scaler_ == nullptr) {
      d_.refusal = std::string("libswscale cannot scale ") + format.name + " to RGB";
      return false;
    }
    return true;
  }

  void Scale(bool topRowFirst, std::vector<std::uint8_t>* rgb) const {
    const int w = avi_.header.width;
    const int h = std::abs(avi_.header.height);
    const std::uint8_t* from[4];
    int fromStrides[4];
    CodecPlanes(*d_.format, d_.frame.data(), w, h, topRowFirst, from, fromStrides);
    rgb->assign(3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) +
                    media::kScalerPadding,
                0);
    std::uint8_t* to[4] = {rgb->data(), nullptr, nullptr, nullptr};
    int toStrides[4] = {3 * width_, 0, 0, 0};
    media::ScaleFields(scaler_.get(), FieldOrder::kUnknown, PixelFormatOf(*d_.format), from,
                       fromStrides, h, AV_PIX_FMT_RGB24, to, toStrides, height_);
    rgb->resize(3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  }

  const ThumbnailOptions& o_;
  const AviFile& avi_;
  std::FILE* file_;
  DecoderInstance d_;
  SwsPtr scaler_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> data_;
  std::string problem_;
};

// The places a picture is looked for, in turn: a third of the way in (past a capture's start,
// which is often black or still settling), then the middle, two thirds, a tenth and the start.
std::vector<std::uint64_t> Candidates(std::uint64_t frames) {
  std::vector<std::uint64_t> places;
  for (const std::uint64_t p :
       {frames / 3, frames / 2, frames * 2 / 3, frames / 10, static_cast<std::uint64_t>(0)}) {
    if (std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
  }
  return places;
}

int WritePng(const ThumbnailOptions& o, const std::vector<std::uint8_t>& png) {
  OutputFile out;
  std::string error;
  if (!out.Open(o.output, &error)) return Fail(o.output, error);
  if (std::fwrite(png.data(), 1, png.size(), out.Stream()) != png.size()) {
    error = media::WriteFailure();
    out.Abandon();
    return Fail(o.output, error);
  }
  if (!out.Commit(&error)) return Fail(o.output, error);
  return 0;
}

}  // namespace

int RunThumbnail(const ThumbnailOptions& o) {
  if (o.output == "-" && isatty(STDOUT_FILENO) != 0) {
    return UsageFail("a PNG is not written to a terminal: give -o OUT.png, or redirect -o -");
  }
  SetRegistry(o.common.registry);
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  const std::uint32_t kind = avi.header.compression;
  if (!SameFourCC(kind, kFourCCDrk1) && !SameFourCC(kind, kFourCCYuy2)) {
    return Fail(o.input, "the video is " + FourCCText(kind) + ", not DRK1 or YUY2");
  }
  if (avi.frames.empty()) {
    return Fail(o.input, avi.damage.empty() ? "the video stream has no frames" : avi.damage);
  }
  if (const int status = CheckOutputs(o.common, {o.input}, {o.output})) return status;

  setenv("DRKPLAY_SCREEN_BITS", "24", 1);
  Thumbnailer thumbnailer(o, avi, file.get());
  if (const int status = thumbnailer.Open()) return status;
  // The first picture that is not flat, else the one that varies most.
  std::vector<std::uint8_t> best;
  std::uint64_t bestFrame = 0;
  double bestSpread = -1;
  std::string problem;
  for (const std::uint64_t place : Candidates(avi.frames.size())) {
    std::vector<std::uint8_t> rgb;
    std::uint64_t shown = 0;
    if (!thumbnailer.Picture(place, &rgb, &shown)) {
      problem = thumbnailer.problem();
      continue;
    }
    const double spread = LumaSpread(rgb);
    if (spread > bestSpread) {
      best.swap(rgb);
      bestFrame = shown;
      bestSpread = spread;
    }
    if (spread >= kFlatSpread) break;
  }
  if (best.empty()) return Fail(o.input, problem);
  std::vector<std::uint8_t> png;
  if (!media::EncodePng(thumbnailer.width(), thumbnailer.height(), best.data(), nullptr, false, 6,
                        &png, &error)) {
    return Fail(o.output, error);
  }
  if (const int status = WritePng(o, png)) return status;
  if (!o.common.quiet && o.output != "-") {
    std::fprintf(stderr, "drkplay: wrote a %d x %d thumbnail of frame %llu to %s\n",
                 thumbnailer.width(), thumbnailer.height(),
                 static_cast<unsigned long long>(bestFrame), o.output.c_str());
  }
  return 0;
}

}  // namespace drk::tool
