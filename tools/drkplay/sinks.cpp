// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/sinks.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

#include "media/audio.h"
#include "media/avi.h"
#include "media/partial_outputs.h"
#include "media/picture_files.h"
#include "media/pixel_convert.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/ffmpeg_sink.h"

namespace drk::tool {

using media::AudioPacket;
using media::AviStreamOptions;
using media::AviWriter;
using media::AviWriterOptions;
using media::BitmapHeader;
using media::CodecFrameBytes;
using media::DibRowBytes;
using media::EncodePng;
using media::FlipFrame;
using media::FrameFileName;
using media::FrameToRgb;
using media::IsFramePattern;
using media::kBitmapHeaderBytes;
using media::NamedOutput;
using media::OutputFile;
using media::PackedToPlanar422;
using media::PutBitmapHeader;
using media::PutRgb565Masks;
using media::Y4mChroma;
using media::Y4mFrameBytes;
using media::Y4mHeader;
using media::Y4mWriter;
namespace {

// Copies a plane of `rows` rows of `width` bytes, reversing the row order unless `topRowFirst`.
void CopyPlane(const std::uint8_t* from, std::size_t width, std::size_t rows, bool topRowFirst,
               std::uint8_t* to) {
  if (topRowFirst) {
    std::memcpy(to, from, width * rows);
    return;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    std::memcpy(to + r * width, from + (rows - 1 - r) * width, width);
  }
}

// YUV4MPEG2: packed 4:2:2 as planar 4:2:2, the 4:2:0 formats as Y, U, V planes.
class Y4mSink final : public FrameSink {
 public:
  explicit Y4mSink(const SinkSettings& s) : s_(s) {
    header_.width = s.width;
    header_.height = s.height;
    header_.rateNum = s.rate;
    header_.rateDen = s.scale;
    const bool packed = media::IsPacked(*s.format->picture);
    header_.chroma = packed ? Y4mChroma::k422 : Y4mChroma::k420;
    header_.chromaText = packed ? "422" : "420jpeg";
    header_.fields = s.fields;
    header_.aspect = s.pixelAspect;
  }
  bool Open(std::string* error) override { return writer_.Open(s_.path, header_, error); }
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string*) const override {
    packet->resize(Y4mFrameBytes(header_));
    const Drkplay1OutputFormat& p = *s_.format->picture;
    if (media::IsPacked(p)) {
      PackedToPlanar422(frame, media::IsUyvy(p), s_.width, s_.height, packet->data(), !topRowFirst);
      return true;
    }
    // Y, U, V whatever the codec's plane order.
    const Drkplay1Layout layout = media::FrameLayout(p, s_.width, s_.height);
    std::uint8_t* to = packet->data();
    for (const int plane : {0, media::UPlane(p), media::VPlane(p)}) {
      const Drkplay1Plane& at = layout.planes[plane];
      CopyPlane(frame + at.offset, at.stride, at.rows, topRowFirst, to);
      to += at.bytes;
    }
    return true;
  }
  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    return writer_.WriteFrame(packet.data(), packet.size(), error);
  }
  bool Finish(std::string* error) override { return writer_.Finish(error); }

 private:
  SinkSettings s_;
  Y4mHeader header_;
  Y4mWriter writer_;
};

// An uncompressed AVI: YUV frames as the codec writes them (top row first), RGB as bottom-up DIBs
// (rows padded to four bytes, positive height), 8 bits with the codec's palette; the input's audio
// streams after the video, each chunk written before the first frame that starts after it.
class AviSink final : public FrameSink {
 public:
  explicit AviSink(const SinkSettings& s) : s_(s) {}
  bool Open(std::string* error) override {
    const Drkplay1OutputFormat& format = *s_.format->picture;
    const bool rgb = !media::IsYuv(format);
    BitmapHeader h;
    h.width = s_.width;
    h.height = s_.height;
    h.bitCount = format.bit_count;
    h.compression = format.compression;
    h.sizeImage = static_cast<std::uint32_t>(FrameBytes());
    const bool eightBit = media::IsEightBit(format);
    const bool bitfields = media::IsBitfields(format);
    if (eightBit) h.clrUsed = 256;
    AviWriterOptions options;
    options.format.resize(kBitmapHeaderBytes + (eightBit ? 1024 : bitfields ? 12 : 0));
    PutBitmapHeader(h, options.format.data());
    if (eightBit) {
      std::memcpy(options.format.data() + kBitmapHeaderBytes, s_.palette, 1024);
    } else if (bitfields) {
      PutRgb565Masks(options.format.data() + kBitmapHeaderBytes);
    }
    options.handler = rgb ? 0 : format.compression;
    options.rate = s_.rate;
    options.scale = s_.scale;
    options.compressed = false;
    options.riffLimit = RiffLimit();
    // What AVI can say of the pictures: their display aspect and whether they hold two fields.
    const bool twoFields = media::Interlaced(s_.fields) ||
                           (s_.fields == FieldOrder::kUnknown && s_.sourceHasTwoFields);
    // Interleaved fields are described in the order they were taken, so drkplay and the demuxer
    // read the order back.
    options.videoProperties =
        media::Interlaced(s_.fields)
            ? media::VideoPropertiesWithOrder(s_.width, s_.height, s_.rate, s_.scale,
                                              s_.pixelAspect, s_.fields)
            : media::VideoProperties(s_.width, s_.height, s_.rate, s_.scale, s_.pixelAspect,
                                     twoFields ? 2 : 1);
    for (std::size_t t = 0; s_.audio != nullptr && t < s_.audio->TrackCount(); ++t) {
      AviStreamOptions stream;
      stream.header = s_.audio->Header(t);
      stream.format = s_.audio->Stream(t).format;
      stream.name = s_.audio->Stream(t).name;
      options.streams.push_back(std::move(stream));
    }
    return writer_.Open(s_.path, options, error);
  }
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string*) const override {
    const NamedOutput& format = *s_.format;
    packet->resize(FrameBytes());
    if (media::IsYuv(*format.picture)) {
      std::memcpy(packet->data(), frame, packet->size());
      if (!topRowFirst) FlipFrame(format, s_.width, s_.height, packet->data());
      return true;
    }
    const std::size_t h = static_cast<std::size_t>(s_.height);
    const auto rowBytes = static_cast<std::size_t>(media::RowBytes(*format.picture, s_.width));
    const std::size_t dibRow = DibRowBytes(format, s_.width);
    for (std::size_t r = 0; r < h; ++r) {
      const std::size_t from = topRowFirst ? h - 1 - r : r;
      std::uint8_t* to = packet->data() + r * dibRow;
      std::memcpy(to, frame + from * rowBytes, rowBytes);
      std::memset(to + rowBytes, 0, dibRow - rowBytes);
    }
    return true;
  }
  bool Write(std::uint64_t, const std::vector<std::uint8_t>& packet, std::string* error) override {
    // The sound of this frame's time comes first, as players expect it.
    const double end = static_cast<double>(writer_.FramesWritten() + 1) * s_.scale / s_.rate;
    return WriteSound(end, error) && writer_.WriteFrame(packet.data(), packet.size(), true, error);
  }
  bool Finish(std::string* error) override {
    return WriteSound(std::numeric_limits<double>::infinity(), error) && writer_.Finish(error);
  }

 private:
  bool WriteSound(double until, std::string* error) {
    if (s_.audio == nullptr) return true;
    while (s_.audio->Next(until, &sound_, error)) {
      if (!writer_.WriteChunk(static_cast<int>(sound_.track) + 1, sound_.data.data(),
                              sound_.data.size(), sound_.units, error)) {
        return false;
      }
    }
    return error->empty();
  }

  std::size_t FrameBytes() const {
    return !media::IsYuv(*s_.format->picture)
               ? DibRowBytes(*s_.format, s_.width) * static_cast<std::size_t>(s_.height)
               : CodecFrameBytes(*s_.format, s_.width, s_.height);
  }

  SinkSettings s_;
  AviWriter writer_;
  AudioPacket sound_;
};

// One PNG per frame: 8-bit RGB frames as palette indices, everything else as 8-bit RGB. The
// compression is done by Prepare, so on the threads that prepare frames. The frames are held as
// unnamed files and all put under their names by Finish, so that an unfinished run leaves none,
// even when killed; past what the process may hold open, the oldest is put in place early (then
// removed again on a signal or a failure).
class PngSink final : public FrameSink {
 public:
  explicit PngSink(const SinkSettings& s) : s_(s) {}
  bool Open(std::string*) override {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
      }
      // What the codec, the input and the libraries may still open.
      constexpr rlim_t kSpare = 256;
      heldLimit_ = files.rlim_cur > 2 * kSpare ? static_cast<std::size_t>(files.rlim_cur - kSpare)
                                               : static_cast<std::size_t>(files.rlim_cur / 2);
    }
    return true;
  }
  bool Prepare(const std::uint8_t* frame, bool topRowFirst, std::vector<std::uint8_t>* packet,
               std::string* error) const override {
    if (Indexed()) {
      return EncodePng(s_.width, s_.height, frame, s_.palette, !topRowFirst, s_.pngLevel, packet,
                       error, s_.pixelAspect);
    }
    // RGB rows in the frame's own row order; EncodePng takes them either way.
    thread_local std::vector<std::uint8_t> rgb;
    rgb.resize(3 * static_cast<std::size_t>(s_.width) * static_cast<std::size_t>(s_.height));
    FrameToRgb(*s_.format, s_.width, s_.height, frame, s_.palette, rgb.data());
    return EncodePng(s_.width, s_.height, rgb.data(), nullptr, !topRowFirst, s_.pngLevel, packet,
                     error, s_.pixelAspect);
  }
  bool Write(std::uint64_t number, const std::vector<std::uint8_t>& packet,
             std::string* error) override {
    const std::string name = FrameFileName(s_.path, number);
    auto frame = std::make_unique<OutputFile>();
    if (!frame->Open(name, error)) return Named(name, error);
    // One write of the whole file; no stdio buffer is kept for each frame held.
    std::setvbuf(frame->Stream(), nullptr, _IONBF, 0);
    if (std::fwrite(packet.data(), 1, packet.size(), frame->Stream()) != packet.size()) {
      *error = media::WriteFailure();
      return Named(name, error);
    }
    held_.push_back({name, std::move(frame)});
    while (held_.size() > heldLimit_ || (!held_.empty() && held_.back().file->Direct())) {
      if (!CommitOldest(error)) return false;
    }
    return true;
  }
  bool Finish(std::string* error) override {
    while (!held_.empty()) {
      if (!CommitOldest(error)) return false;
    }
    return true;
  }

 private:
  bool Indexed() const { return media::IsEightBit(*s_.format->picture); }

  static bool Named(const std::string& name, std::string* error) {
    *error = name + ": " + *error;
    return false;
  }

  // Puts the oldest held frame under its name, recorded until the outputs are complete.
  bool CommitOldest(std::string* error) {
    Held frame = std::move(held_.front());
    held_.pop_front();
    return frame.file->Commit(error, true) || Named(frame.name, error);
  }

  struct Held {
    std::string name;
    std::unique_ptr<OutputFile> file;
  };
  std::deque<Held> held_;
  std::size_t heldLimit_ = 64;

  SinkSettings s_;
};

}  // namespace

bool SinkKindFor(const std::string& output, SinkKind* kind) {
  struct stat status {};
  if (output == "-" || EndsWith(output, ".y4m")) {
    *kind = SinkKind::kY4m;
  } else if (EndsWith(output, ".avi")) {
    *kind = SinkKind::kAvi;
  } else if (IsFramePattern(output) && EndsWith(output, ".png")) {
    *kind = SinkKind::kPng;
  } else if (EndsWith(output, ".mkv")) {
    *kind = SinkKind::kMkv;
  } else if (EndsWith(output, ".nut")) {
    *kind = SinkKind::kNut;
  } else if (EndsWith(output, ".mp4")) {
    *kind = SinkKind::kMp4;
  } else if (EndsWith(output, ".mov")) {
    *kind = SinkKind::kMov;
  } else if (EndsWith(output, ".wav")) {
    *kind = SinkKind::kWav;
  } else if (stat(output.c_str(), &status) == 0 &&
             (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    // A stream of bytes without a name to choose by, as standard output: /dev/null, a FIFO.
    *kind = SinkKind::kY4m;
  } else {
    return false;
  }
  return true;
}

bool SinkKindNamed(const std::string& container, SinkKind* kind) {
  static const struct {
    const char* name;
    SinkKind kind;
  } kNames[] = {{"y4m", SinkKind::kY4m}, {"avi", SinkKind::kAvi}, {"mkv", SinkKind::kMkv},
                {"nut", SinkKind::kNut}, {"mp4", SinkKind::kMp4}, {"mov", SinkKind::kMov},
                {"wav", SinkKind::kWav}};
  for (const auto& n : kNames) {
    if (container == n.name) {
      *kind = n.kind;
      return true;
    }
  }
  return false;
}

bool SinkCarriesSound(SinkKind kind) {
  return kind == SinkKind::kAvi || SinkThroughFfmpeg(kind);
}

bool SinkThroughFfmpeg(SinkKind kind) {
  return kind == SinkKind::kMkv || kind == SinkKind::kNut || kind == SinkKind::kMp4 ||
         kind == SinkKind::kMov || kind == SinkKind::kAviCoded;
}

std::unique_ptr<FrameSink> MakeFrameSink(const SinkSettings& settings) {
  switch (settings.kind) {
    case SinkKind::kY4m:
      return std::make_unique<Y4mSink>(settings);
    case SinkKind::kAvi:
      return std::make_unique<AviSink>(settings);
    case SinkKind::kPng:
      return std::make_unique<PngSink>(settings);
    case SinkKind::kMkv:
    case SinkKind::kNut:
    case SinkKind::kAviCoded:
    case SinkKind::kMp4:
    case SinkKind::kMov:
      return MakeFfmpegSink(settings);
    case SinkKind::kWav:
      break;
  }
  return nullptr;
}

}  // namespace drk::tool
