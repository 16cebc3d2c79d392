// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/sources.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/bitmap_header.h"
#include "media/pixel_convert.h"
#include "media/pixels.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/field_measure.h"

namespace drk::tool {

using media::AviFrame;
using media::FourCCText;
using media::IsDirectory;
using media::kFourCCYuy2;
using media::Planar422ToYuy2;
using media::ReadAvi;
using media::ReadAviFrame;
using media::ReadPng;
using media::ReadY4mFrame;
using media::ReadY4mHeader;
using media::RgbToYuv;
using media::SameFourCC;
using media::Y4mChroma;

bool Y4mSource::Open(const std::string& path, std::string* error) {
  file_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  // Only a file opened here is owned; standard input is used but left open.
  if (path != "-") owned_.reset(file_);
  // On Linux fopen opens a directory for reading without complaint, so it is caught here and not
  // at the first read.
  if (IsDirectory(file_)) {
    *error = "is a directory";
    return false;
  }
  if (!ReadY4mHeader(file_, &header_, error)) return false;
  if (header_.chroma != Y4mChroma::k422) {
    *error = "the YUV4MPEG2 chroma is C" + header_.chromaText +
             "; drkplay encodes 4:2:2 (C422) pictures";
    return false;
  }
  // YUY2 stores pixels in pairs that share one U and one V, so a row needs an even width.
  if (header_.width % 2 != 0) {
    *error = "the YUV4MPEG2 width " + std::to_string(header_.width) + " is odd";
    return false;
  }
  width = header_.width;
  height = header_.height;
  rate = header_.rateNum;
  scale = header_.rateDen;
  fields = header_.fields;
  // A pixel aspect that is not square is the source's own; A1:1, as many writers put it for
  // "unknown", leaves the capture size's standard one.
  if (!(header_.aspect == media::Ratio{1, 1})) {
    // Pixel aspect times picture size gives the display aspect: 720 x 576 with 16:15 pixels is
    // 11520:8640, that is 4:3.
    displayAspect = media::Reduced(static_cast<std::int64_t>(header_.aspect.num) * width,
                                   static_cast<std::int64_t>(header_.aspect.den) * height);
  }
  return true;
}

bool Y4mSource::Next(std::vector<std::uint8_t>* yuy2, std::string* error) {
  if (!ReadY4mFrame(file_, header_, &planes_, error)) return false;
  // YUY2 takes two bytes a pixel: 829440 for 720 x 576.
  yuy2->resize(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  Planar422ToYuy2(planes_.data(), width, height, yuy2->data());
  return true;
}

bool Yuy2AviSource::Open(const std::string& path, std::string* error) {
  if (!ReadAvi(path, &avi_, &file_, error)) return false;
  if (!SameFourCC(avi_.header.compression, kFourCCYuy2)) {
    *error = "the video is " + FourCCText(avi_.header.compression) +
             "; drkplay encodes YUV4MPEG2 4:2:2 or uncompressed YUY2 AVIs";
    return false;
  }
  width = avi_.header.width;
  // A bitmap header may give the height as negative to mark the row order; only the size matters
  // here.
  height = std::abs(avi_.header.height);
  StreamRate(avi_, &rate, &scale);
  frames = avi_.frames.size();
  damage = avi_.damage;
  displayAspect = avi_.displayAspect;
  fieldsPerFrame = avi_.fieldsPerFrame;
  // Two fields a frame, in an order the pictures show: measured, as convert measures it.
  if (fieldsPerFrame == 2) {
    Drkplay1Stream stream{};
    // When the stream cannot be described or the measurement is undecided, `fields` stays unknown
    // and Open still succeeds.
    if (VideoStreamOf(avi_, std::nullopt, &stream)) {
      const FieldMeasure measure = MeasureFieldOrder(avi_, file_.get(), stream);
      if (measure.order != FieldOrder::kUnknown) {
        fields = measure.order;
        fieldsMeasured = measure.Evidence();
      }
    }
  }
  return true;
}

bool Yuy2AviSource::Next(std::vector<std::uint8_t>* yuy2, std::string* error) {
  // Cleared first, so that false after the last frame reads as a clean end.
  error->clear();
  if (next_ >= avi_.frames.size()) return false;
  const std::size_t need = 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const AviFrame& frame = avi_.frames[next_];
  if (frame.size < need || !ReadAviFrame(file_.get(), frame, yuy2)) {
    *error = "frame " + std::to_string(next_) + " holds " + std::to_string(frame.size) +
             " bytes, fewer than a YUY2 picture of " + std::to_string(need);
    return false;
  }
  // A stored frame may be longer than the picture; the excess is cut off.
  yuy2->resize(need);
  // Moves on only after success: a call after a failure meets the same frame again.
  ++next_;
  return true;
}

bool DemoSource::Open(const std::string& photo, int w, int h, int count, std::string* error) {
  if (!ReadPng(photo, &photoWidth_, &photoHeight_, &rgb_, error)) return false;
  width = w;
  height = h;
  frames = static_cast<std::uint64_t>(count);
  return true;
}

bool DemoSource::Next(std::vector<std::uint8_t>* yuy2, std::string* error) {
  error->clear();
  if (index_ >= frames) return false;
  // Progress from 0 at the first frame to 1 at the last: five frames give 0, 0.25, 0.5, 0.75 and
  // 1. A single frame stays at 0, which avoids dividing by zero.
  const double s = frames > 1 ? static_cast<double>(index_) / static_cast<double>(frames - 1) : 0;
  const double aspect = static_cast<double>(width) / height;
  // The largest window of the output's shape that fits the photograph. For 3000 x 2000 and an
  // aspect of 1.25, the full width would need 2400 rows, so the height becomes 2000 and the width
  // 2500.
  double cropW = photoWidth_, cropH = photoWidth_ / aspect;
  if (cropH > photoHeight_) {
    cropH = photoHeight_;
    cropW = cropH * aspect;
  }
  // Runs from 0.85 down to 0.68, so a window of 2500 narrows from 2125 to 1700.
  const double zoom = 0.85 / (1.0 + 0.25 * s);
  cropW *= zoom;
  cropH *= zoom;
  // The offsets are shares of the room the window leaves, which keeps it inside the photograph:
  // all of the way across, and from 0.3 to 0.7 of the way down.
  const double left = s * (photoWidth_ - cropW);
  const double top = (photoHeight_ - cropH) * (0.3 + 0.4 * s);
  yuy2->resize(2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = yuy2->data() + 2 * static_cast<std::size_t>(width) * r;
    for (int x = 0; x < width; x += 2) {
      int y[2], u = 0, v = 0;
      for (int k = 0; k < 2; ++k) {
        std::uint8_t c[3];
        // The added 0.5 aims at the centre of the output pixel; Sample takes half a pixel off
        // again to get back to indices.
        Sample(left + (x + k + 0.5) * cropW / width, top + (r + 0.5) * cropH / height, c);
        int yy, uu, vv;
        RgbToYuv(c[0], c[1], c[2], &yy, &uu, &vv);
        y[k] = yy;
        u += uu;
        v += vv;
      }
      // Byte order Y, U, Y, V: each pixel keeps its own luma, and the pair shares the mean of its
      // two chroma values. As x is even, the pair at x = 2 fills bytes 4 to 7.
      row[2 * x] = static_cast<std::uint8_t>(y[0]);
      row[2 * x + 1] = static_cast<std::uint8_t>(u / 2);
      row[2 * x + 2] = static_cast<std::uint8_t>(y[1]);
      row[2 * x + 3] = static_cast<std::uint8_t>(v / 2);
    }
  }
  ++index_;
  return true;
}

void DemoSource::Sample(double fx, double fy, std::uint8_t* out) const {
  // Clamping repeats the border pixels outside the photograph. An fx of 10.75 becomes 10.25: three
  // quarters of pixel 10 and one quarter of pixel 11.
  fx = std::clamp(fx - 0.5, 0.0, photoWidth_ - 1.0);
  fy = std::clamp(fy - 0.5, 0.0, photoHeight_ - 1.0);
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  // At the last column or row the neighbour is the pixel itself, so no read goes past rgb_.
  const int x1 = std::min(x0 + 1, photoWidth_ - 1), y1 = std::min(y0 + 1, photoHeight_ - 1);
  const double ax = fx - x0, ay = fy - y0;
  for (int c = 0; c < 3; ++c) {
    auto at = [&](int px, int py) {
      return rgb_[3 * (static_cast<std::size_t>(py) * photoWidth_ + px) + c];
    };
    const double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
    const double bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
    out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
  }
}

}  // namespace drk::tool
