// drkplay encode: writes a DRK1 AVI with the encoder library from YUV4MPEG2 4:2:2, an uncompressed
// YUY2 AVI or the demonstration source. The stream flags go into the format record as the decoder
// reads them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "formats/fourcc.h"
#include "tools/drkplay/avi.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/pixels.h"
#include "tools/drkplay/sources.h"

namespace drk::tool {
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

// The stream flags the options ask for, as the decoder reads them from biXPelsPerMeter.
std::uint32_t StreamFlagsFor(const EncodeCommand& c, const EncodeOptions& options) {
  std::uint32_t flags = 0;
  if (options.mode >= 5) flags |= StreamFlag::CodedFrames;
  if (options.mode == 1) flags |= StreamFlag::IntermediateBuffer;
  if (c.mirror) flags |= StreamFlag::Mirror;
  if (c.topDown) flags |= StreamFlag::RowsInDecodeOrder;
  return flags;
}

std::string ModeText(int mode) {
  if (mode == 1) return "packed 4:1:1";
  if (mode == 2) return "YUY2 payload";
  return "coded, precision " + std::to_string(mode);
}

// Encodes every picture of `source` into `writer`; the largest frame's size in `largest`. Answers
// 0 or the exit status of the error.
int EncodeFrames(const EncodeCommand& c, PictureSource& source, const EncodeOptions& options,
                 AviWriter& writer, std::uint32_t* largest) {
  std::string error;
  std::vector<std::uint8_t> picture, frame;
  // Uncoded payloads and coded frames in decode order go bottom row first (see pixels.h).
  const bool bottomRowFirst = !PayloadStartsAtTop(true, options.mode >= 5, c.topDown);
  const OutputFormat& yuy2 = *FindOutputFormat("yuy2");
  Progress progress(c.common.quiet || source.frames == 0, source.frames);
  for (;;) {
    if (!source.Next(&picture, &error)) {
      progress.Done();
      return error.empty() ? 0 : Fail(c.input, error);
    }
    if (bottomRowFirst) FlipFrame(yuy2, source.width, source.height, picture.data());
    if (!EncodeFrame(picture.data(), source.width, source.height, options, &frame, nullptr,
                     &error)) {
      progress.Done();
      return Fail(c.input, "frame " + std::to_string(writer.FramesWritten()) + ": " + error);
    }
    *largest = std::max(*largest, static_cast<std::uint32_t>(frame.size()));
    if (!writer.WriteFrame(frame.data(), frame.size(), true, &error)) {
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
  SetRegistry(c.common.registry);
  std::unique_ptr<PictureSource> source;
  if (const int status = OpenSource(c, &source)) return status;
  const int width = source->width;
  const int height = source->height;
  if (width < static_cast<int>(kMinFrameWidth) || width > static_cast<int>(kMaxFrameWidth) ||
      height > static_cast<int>(kMaxFrameHeight)) {
    return Fail(c.input, "the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + "; DRK1 holds 4 x 1 to 1280 x 1024");
  }
  if (c.split && height < 2) return Fail(c.input, "two fields need a height of at least 2");
  if (c.split && !c.yuy2 && height % 2 != 0) {
    const bool coded = !c.packed411;
    std::fprintf(stderr,
                 "drkplay: %s: warning: each of the two fields holds %d rows, so the picture's "
                 "%s row (of %d) is not coded\n",
                 c.input.c_str(), height / 2,
                 PayloadStartsAtTop(true, coded, c.topDown) ? "bottom" : "top", height);
  }

  EncodeOptions options;
  options.mode = c.packed411 ? 1 : c.yuy2 ? 2 : c.precision;
  options.splitFields = c.split;
  BitmapHeader header;
  header.width = width;
  header.height = height;
  header.bitCount = 16;
  header.compression = kFourCCDrk1;
  header.xPelsPerMeter = static_cast<std::int32_t>(StreamFlagsFor(c, options));
  AviWriterOptions writerOptions;
  writerOptions.format.resize(kBitmapHeaderBytes);
  PutBitmapHeader(header, writerOptions.format.data());
  writerOptions.handler = kFourCCDrk1;
  writerOptions.rate = source->rate;
  writerOptions.scale = source->scale;
  writerOptions.compressed = true;
  writerOptions.riffLimit = RiffLimit();
  AviWriter writer;
  std::string error;
  if (!writer.Open(c.output, writerOptions, &error)) return Fail(c.output, error);
  std::uint32_t largest = 0;
  if (const int status = EncodeFrames(c, *source, options, writer, &largest)) return status;
  if (writer.FramesWritten() == 0) return Fail(c.input, "there are no frames to encode");
  header.sizeImage = largest;
  PutBitmapHeader(header, writerOptions.format.data());
  if (!writer.UpdateFormat(writerOptions.format, &error) || !writer.Finish(&error)) {
    return Fail(c.output, error);
  }
  if (!c.common.quiet) {
    std::fprintf(stderr, "drkplay: wrote %llu DRK1 frames (%d x %d, %s) to %s\n",
                 static_cast<unsigned long long>(writer.FramesWritten()), width, height,
                 ModeText(options.mode).c_str(), c.output.c_str());
  }
  if (!source->damage.empty()) return Fail(c.input, source->damage);
  return 0;
}

}  // namespace drk::tool
