// SPDX-License-Identifier: BSD-2-Clause
// drkplay encode: writes a DRK1 AVI with the encoder library from YUV4MPEG2 4:2:2, an uncompressed
// YUY2 AVI or the demonstration source, with a WAV file's sound interleaved when --audio names
// one. The stream flags go into the format record as the decoder reads them.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "encode/encoder.h"
#include "media/avi.h"
#include "media/avi_riff.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/pixels.h"
#include "media/stream_flags.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/sources.h"

namespace drk::tool {

using media::AviStreamOptions;
using media::AviWriter;
using media::AviWriterOptions;
using media::BitmapHeader;
using media::FieldOrderText;
using media::FilePtr;
using media::FindNamedOutput;
using media::FlipFrame;
using media::FourCC;
using media::Interlaced;
using media::kBitmapHeaderBytes;
using media::kFourCCDrk1;
using media::kStreamHeaderBytes;
using media::NamedOutput;
using media::PutBitmapHeader;
using media::ReadWav;
using media::WaveFormat;
using media::WavFile;
namespace riff = media::riff;
namespace {

// The source the input names. Answers 0 with `source` set, or the exit status of the error.
int OpenSource(const EncodeCommand& c, std::unique_ptr<PictureSource>* source) {
  std::string error;
  struct stat status {};
  if (!c.demo && stat(c.input.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return Fail(c.input, "is a directory");
  }
  if (c.demo) {
    int w = 0, h = 0;
    if (!ParseSize(c.demoSize, &w, &h) || w % 2 != 0) {
      return UsageFail("--demo-size \"" + c.demoSize + "\" is not an even WIDTHxHEIGHT");
    }
    if (c.demoFrames < 1) return UsageFail("--demo-frames must be at least 1");
    auto demo = std::make_unique<DemoSource>();
    if (!demo->Open(c.input, w, h, c.demoFrames, &error)) return Fail(c.input, error);
    *source = std::move(demo);
  } else if (EndsWith(c.input, ".avi")) {
    auto avi = std::make_unique<Yuy2AviSource>();
    if (!avi->Open(c.input, &error)) return Fail(c.input, error);
    *source = std::move(avi);
  } else if (EndsWith(c.input, ".y4m") || c.input == "-") {
    auto y4m = std::make_unique<Y4mSource>();
    if (!y4m->Open(c.input, &error)) return Fail(c.input, error);
    *source = std::move(y4m);
  } else {
    return UsageFail("cannot tell the input form from \"" + c.input +
                     "\": give a .y4m file, - for YUV4MPEG2 on standard input, or a YUY2 .avi");
  }
  return 0;
}

// What the codec makes of the frames this command writes: a small frame of the source's height,
// encoded as `mode` (two fields with `split`) and read by the codec with the row order it is
// stored with.
Drkplay1FrameInfo CodecView(int mode, bool split, bool rowsInDecodeOrder, int height) {
  constexpr int kWidth = 4;
  EncodeOptions options;
  options.mode = mode;
  options.splitFields = split;
  const std::vector<std::uint8_t> picture(2 * kWidth * static_cast<std::size_t>(height), 128);
  std::vector<std::uint8_t> frame;
  std::string error;
  Drkplay1FrameInfo info{};
  if (!EncodeFrame(picture.data(), kWidth, height, options, &frame, nullptr, &error)) return info;
  Drkplay1Stream stream{};
  stream.fourcc = kFourCCDrk1;
  stream.width = kWidth;
  stream.height = height;
  stream.bit_count = 16;
  stream.stream_flags = rowsInDecodeOrder ? DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER : 0u;
  drkplay1_frame_inspect(&stream, frame.data(), frame.size(), &info);
  return info;
}

// Whether the payload of a DRK1 frame holds the picture's top row first, as the codec reads it:
// coded frames unless their rows are in decode order.
bool RowsStartAtTop(bool coded, bool rowsInDecodeOrder, int height) {
  return CodecView(coded ? 5 : 1, false, rowsInDecodeOrder, height).payload_top_first != 0;
}

// The stream flags the options ask for, as the decoder reads them from biXPelsPerMeter.
// The video format record of `header`: the 40-byte header and the stream block after it, which
// carries the stream flags and chroma mode through remuxers that rewrite the header's two fields.
std::vector<std::uint8_t> FormatRecordOf(const BitmapHeader& header) {
  std::vector<std::uint8_t> format(kBitmapHeaderBytes);
  PutBitmapHeader(header, format.data());
  return media::WithStreamBlock(format, static_cast<std::uint32_t>(header.xPelsPerMeter),
                                static_cast<std::uint32_t>(header.yPelsPerMeter));
}

std::uint32_t StreamFlagsFor(const EncodeCommand& c, const EncodeOptions& options, bool topDown) {
  std::uint32_t flags = 0;
  if (options.mode >= 5) flags |= DRKPLAY1_STREAM_CODED_FRAMES;
  if (options.mode == 1) flags |= DRKPLAY1_STREAM_4_1_1_BUFFER;
  if (c.mirror) flags |= DRKPLAY1_STREAM_MIRROR;
  if (topDown) flags |= DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER;
  return flags;
}

// The split fields and row order that keep an interlaced source's field order: field 1, first in
// time, must land on the rows of the field the source shows first. Coded frames reach the bottom
// field through the row order (0x40); packed 4:1:1 frames have one row order only. Answers 0 with
// `split` and `topDown` set, or the exit status of the error.
int SettleFields(const EncodeCommand& c, const PictureSource& source, bool* split, bool* topDown) {
  *split = c.split;
  *topDown = c.topDown;
  if (!Interlaced(source.fields)) return 0;
  const char* order = FieldOrderText(source.fields);
  if (c.yuy2) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: the pictures are %s, but YUY2 payloads have no split "
                 "fields: the capture does not say so (convert it with --field-order)\n",
                 c.input.c_str(), order);
    return 0;
  }
  *split = true;
  const bool coded = !c.packed411;
  // Where the codec puts field 1, first in time.
  auto orderWith = [&](bool rowsInDecodeOrder) {
    return media::FieldsOf(CodecView(coded ? 5 : 1, true, rowsInDecodeOrder, source.height));
  };
  if (orderWith(*topDown) == FieldOrder::kStacked) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: the pictures are %s, but the codec's Split3D setting "
                 "stacks split fields one above the other: the decoded pictures keep no field "
                 "order\n",
                 c.input.c_str(), order);
    return 0;
  }
  if (orderWith(*topDown) == source.fields) return 0;
  if (coded && !c.topDown && orderWith(true) == source.fields) {
    *topDown = true;
    return 0;
  }
  return Fail(c.input, std::string("the pictures are ") + order + ", but split fields of " +
                           (coded ? "coded frames with --top-down" : "packed 4:1:1 frames") +
                           " put the " +
                           (orderWith(*topDown) == FieldOrder::kTopFirst ? "top" : "bottom") +
                           " field first" + (coded ? " (leave --top-down out)" : ""));
}

std::string ModeText(int mode) {
  if (mode == 1) return "packed 4:1:1";
  if (mode == 2) return "YUY2 payload";
  return "coded, precision " + std::to_string(mode);
}

// The sound of a WAV file as stream 01 of the capture: its format record as it stands, whole
// blocks in chunks of one frame's time, each written before the frame it goes with.
class WavTrack {
 public:
  bool Open(const std::string& path, std::string* error) {
    return ReadWav(path, &wav_, &file_, error);
  }
  bool Truncated() const { return wav_.truncated; }
  double Seconds() const {
    return static_cast<double>(wav_.dataSize) / static_cast<double>(wav_.wave.avgBytesPerSec);
  }

  AviStreamOptions Stream() const {
    const WaveFormat& w = wav_.wave;
    AviStreamOptions stream;
    stream.header.assign(kStreamHeaderBytes, 0);
    std::uint8_t* h = stream.header.data();
    riff::Put32(h, FourCC('a', 'u', 'd', 's'));
    riff::Put32(h + 20, w.blockAlign);      // dwScale: one block
    riff::Put32(h + 24, w.avgBytesPerSec);  // dwRate: bytes per second
    riff::Put32(h + 40, 0xFFFFFFFFu);       // quality: default
    riff::Put32(h + 44, w.blockAlign);      // dwSampleSize
    stream.format = wav_.format;
    return stream;
  }

  // Writes the blocks that start before `seconds` into `writer`, at most `chunkSeconds` a chunk.
  bool WriteUntil(double seconds, double chunkSeconds, AviWriter& writer, std::string* error) {
    const WaveFormat& w = wav_.wave;
    const std::uint64_t blocks = wav_.dataSize / w.blockAlign;
    const double blocksPerSecond = static_cast<double>(w.avgBytesPerSec) / w.blockAlign;
    const double due = std::ceil(seconds * blocksPerSecond - 1e-9);
    const std::uint64_t until =
        due >= static_cast<double>(blocks) ? blocks : static_cast<std::uint64_t>(due);
    const std::uint64_t most =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(chunkSeconds * blocksPerSecond));
    while (written_ < until) {
      const std::uint64_t n = std::min(most, until - written_);
      chunk_.resize(n * w.blockAlign);
      if (!riff::ReadAt(file_.get(), wav_.dataOffset + written_ * w.blockAlign, chunk_.data(),
                        chunk_.size())) {
        *error = "cannot read the sound";
        return false;
      }
      if (!writer.WriteChunk(1, chunk_.data(), chunk_.size(), n, error)) return false;
      written_ += n;
    }
    return true;
  }

 private:
  WavFile wav_;
  FilePtr file_;
  std::uint64_t written_ = 0;  // blocks
  std::vector<std::uint8_t> chunk_;
};

// Encodes every picture of `source` into `writer`, with the sound of `sound` (when not nullptr)
// before each frame; the largest frame's size in `largest`. Answers 0 or the exit status of the
// error.
int EncodeFrames(const EncodeCommand& c, PictureSource& source, const EncodeOptions& options,
                 bool topDown, WavTrack* sound, AviWriter& writer, std::uint32_t* largest) {
  std::string error;
  const double frameSeconds = static_cast<double>(source.scale) / source.rate;
  std::vector<std::uint8_t> picture, frame;
  // Uncoded payloads and coded frames in decode order go bottom row first, as the codec reads them.
  const bool bottomRowFirst = !RowsStartAtTop(options.mode >= 5, topDown, source.height);
  const NamedOutput& yuy2 = *FindNamedOutput("yuy2");
  Progress progress(c.common.quiet || source.frames == 0, source.frames);
  for (;;) {
    if (!source.Next(&picture, &error)) {
      progress.Done();
      if (!error.empty()) return Fail(c.input, error);
      // The sound that runs past the last picture.
      const double end = std::numeric_limits<double>::infinity();
      if (sound != nullptr && !sound->WriteUntil(end, frameSeconds, writer, &error)) {
        return Fail(c.output, error);
      }
      return 0;
    }
    if (bottomRowFirst) FlipFrame(yuy2, source.width, source.height, picture.data());
    if (!EncodeFrame(picture.data(), source.width, source.height, options, &frame, nullptr,
                     &error)) {
      progress.Done();
      return Fail(c.input, "frame " + std::to_string(writer.FramesWritten()) + ": " + error);
    }
    *largest = std::max(*largest, static_cast<std::uint32_t>(frame.size()));
    const double end = static_cast<double>(writer.FramesWritten() + 1) * frameSeconds;
    if ((sound != nullptr && !sound->WriteUntil(end, frameSeconds, writer, &error)) ||
        !writer.WriteFrame(frame.data(), frame.size(), true, &error)) {
      progress.Done();
      return Fail(c.output, error);
    }
    progress.Update(writer.FramesWritten());
  }
}

}  // namespace

int RunEncode(const EncodeCommand& c) {
  if (!EndsWith(c.output, ".avi")) return UsageFail("encode writes an .avi file, not " + c.output);
  if (c.precision < 5 || c.precision > 7) return UsageFail("--precision is 5, 6 or 7");
  if (const int status = CheckOutputs(c.common, {c.input, c.audio}, {c.output})) return status;
  SetRegistry(c.common.registry);
  RouteFfmpegLog(false);  // idet's summary of the fields measured is drkplay's to say
  std::unique_ptr<PictureSource> source;
  if (const int status = OpenSource(c, &source)) return status;
  const int width = source->width;
  const int height = source->height;
  if (width < 4 || width > 1280 || height > 1024) {
    return Fail(c.input, "the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + "; DRK1 holds 4 x 1 to 1280 x 1024");
  }
  bool split = false;
  bool topDown = false;
  if (const int status = SettleFields(c, *source, &split, &topDown)) return status;
  if (split && height < 2) return Fail(c.input, "two fields need a height of at least 2");
  if (split && !c.yuy2 && height % 2 != 0) {
    const bool coded = !c.packed411;
    std::fprintf(stderr,
                 "drkplay: %s: warning: each of the two fields holds %d rows, so the picture's "
                 "%s row (of %d) is not coded\n",
                 c.input.c_str(), height / 2,
                 RowsStartAtTop(coded, topDown, height) ? "bottom" : "top", height);
  }

  EncodeOptions options;
  options.mode = c.packed411 ? 1 : c.yuy2 ? 2 : c.precision;
  options.splitFields = split;
  BitmapHeader header;
  header.width = width;
  header.height = height;
  header.bitCount = 16;
  header.compression = kFourCCDrk1;
  header.xPelsPerMeter = static_cast<std::int32_t>(StreamFlagsFor(c, options, topDown));
  AviWriterOptions writerOptions;
  writerOptions.format = FormatRecordOf(header);
  writerOptions.handler = kFourCCDrk1;
  writerOptions.rate = source->rate;
  writerOptions.scale = source->scale;
  writerOptions.compressed = true;
  writerOptions.riffLimit = RiffLimit();
  // The display aspect and the fields, for every reader of the file: --field-order and --aspect,
  // else the source's own (a Y4M's A and It/Ib, a YUY2 AVI's vprp chunk, its order measured),
  // else the capture size's standard pixel aspect.
  // (Whole frames of an interlaced source keep no order: encode warns that they do not say it.)
  FieldOrder order = split ? source->fields : FieldOrder::kUnknown;
  if (!c.fieldOrder.empty()) media::ParseFieldOrder(c.fieldOrder, &order);
  const media::Ratio standardPixel = media::DefaultPixelAspect(width, height);
  media::Ratio display =
      source->displayAspect.num != 0
          ? source->displayAspect
          : media::Reduced(static_cast<std::int64_t>(standardPixel.num) * width,
                           static_cast<std::int64_t>(standardPixel.den) * height);
  if (!c.aspect.empty() && !media::ParseDisplayAspect(c.aspect, &display)) {
    return UsageFail("--aspect \"" + c.aspect + "\" is not W:H or a decimal ratio");
  }
  const media::Ratio pixel = media::PixelAspectFor(display, width, height);
  const bool twoFields =
      order != FieldOrder::kProgressive && (split || source->fieldsPerFrame == 2);
  writerOptions.videoProperties =
      Interlaced(order)
          ? media::VideoPropertiesWithOrder(width, height, source->rate,
                                            std::max<std::uint32_t>(source->scale, 1), pixel, order)
          : media::VideoProperties(width, height, source->rate, source->scale, pixel,
                                   twoFields ? 2 : 1);
  if (!source->fieldsMeasured.empty() && !c.common.quiet) {
    std::fprintf(stderr,
                 "drkplay: %s: note: the vprp chunk says two fields a frame; idet measures them "
                 "%s: split in that order\n",
                 c.input.c_str(), source->fieldsMeasured.c_str());
  }
  std::string error;
  WavTrack sound;
  if (!c.audio.empty()) {
    if (!sound.Open(c.audio, &error)) return Fail(c.audio, error);
    writerOptions.streams.push_back(sound.Stream());
  }
  AviWriter writer;
  if (!writer.Open(c.output, writerOptions, &error)) return Fail(c.output, error);
  std::uint32_t largest = 0;
  if (const int status = EncodeFrames(c, *source, options, topDown,
                                      c.audio.empty() ? nullptr : &sound, writer, &largest)) {
    return status;
  }
  if (writer.FramesWritten() == 0) return Fail(c.input, "there are no frames to encode");
  header.sizeImage = largest;
  writerOptions.format = FormatRecordOf(header);
  if (!writer.UpdateFormat(writerOptions.format, &error) || !writer.Finish(&error)) {
    return Fail(c.output, error);
  }
  if (!c.common.quiet) {
    std::string fields;
    if (split) {
      fields = Interlaced(source->fields)
                   ? std::string(", split fields, ") + FieldOrderText(source->fields)
                   : std::string(", split fields");
    }
    std::fprintf(stderr, "drkplay: wrote %s (%d x %d, %s%s) to %s\n",
                 CountText(writer.FramesWritten(), "DRK1 frame").c_str(), width, height,
                 ModeText(options.mode).c_str(), fields.c_str(), c.output.c_str());
  }
  // Sound and pictures of different lengths are kept as they are; said when they differ by more
  // than a frame, which is no capture's drift.
  const double frameSeconds = static_cast<double>(source->scale) / source->rate;
  const double pictureSeconds = static_cast<double>(writer.FramesWritten()) * frameSeconds;
  if (!c.audio.empty() && std::fabs(sound.Seconds() - pictureSeconds) > frameSeconds) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: the sound lasts %.3f s and the pictures %.3f s (%s at "
                 "%u/%u per second)\n",
                 c.audio.c_str(), sound.Seconds(), pictureSeconds,
                 CountText(writer.FramesWritten(), "frame").c_str(), source->rate, source->scale);
  }
  if (!source->damage.empty()) return Fail(c.input, source->damage);
  if (sound.Truncated())
    return Fail(c.audio, "the WAV file is truncated; the sound that is there was written");
  return 0;
}

}  // namespace drk::tool
