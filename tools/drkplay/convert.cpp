// drkplay convert: decodes a DRK1 or YUY2 AVI through the codec library into YUV4MPEG2, an
// uncompressed AVI or PNG frames. The command line becomes a checked plan before any file is read;
// the output format is then negotiated with the codec as a video compression manager does (its
// proposal, the query, the palette, begin and a first frame); then every frame is decoded, turned
// upright and written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/frame_header.h"
#include "driver/instance.h"
#include "tools/drkplay/audio.h"
#include "tools/drkplay/avi.h"
#include "tools/drkplay/codec_host.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/ffmpeg_sink.h"
#include "tools/drkplay/pixels.h"
#include "tools/drkplay/sinks.h"
#include "tools/drkplay/stream_flags.h"

namespace drk::tool {
namespace {

// What the command line asks for, checked.
struct ConvertPlan {
  SinkKind sink = SinkKind::kY4m;
  const OutputFormat* format = nullptr;  // nullptr: the codec's proposal
  int width = 0;                         // 0: the stream's size
  int height = 0;
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
  bool flagsGiven = false;  // --stream-flags
  std::uint32_t streamFlags = 0;
};

// --codec and --crf belong to the containers written through FFmpeg. Answers 0 or the exit status
// of the usage error.
int CheckEncoderOptions(const ConvertOptions& o, SinkKind sink) {
  const bool ffmpeg = sink == SinkKind::kMkv || sink == SinkKind::kMp4;
  if (!ffmpeg && (!o.codec.empty() || o.crf >= 0)) {
    return UsageFail("--codec and --crf apply to .mkv and .mp4 outputs");
  }
  if (!o.codec.empty() && !FfmpegHasVideoEncoder(o.codec)) {
    return UsageFail("--codec \"" + o.codec +
                     "\": FFmpeg offers no video encoder of that name (ffmpeg -encoders lists them)");
  }
  return 0;
}

// The output's form decides what is allowed; usage errors come before any file is read. Answers 0
// or the exit status of the usage error.
int MakePlan(const ConvertOptions& o, ConvertPlan* plan) {
  if (!SinkKindFor(o.output, &plan->sink)) {
    return UsageFail("cannot tell the output form from \"" + o.output +
                     "\": give a .y4m, .avi, .mkv or .mp4 name, a pattern such as frame%05d.png, "
                     "or - for YUV4MPEG2 on standard output");
  }
  if (const int status = CheckEncoderOptions(o, plan->sink)) return status;
  const bool y4m = plan->sink == SinkKind::kY4m;
  if (!o.format.empty()) {
    plan->format = FindOutputFormat(o.format);
    if (plan->format == nullptr) return UsageFail("unknown --format \"" + o.format + "\"");
    if (y4m && plan->format->layout == Layout::kRgb) {
      return UsageFail(std::string("YUV4MPEG2 holds YUV pictures only; --format ") +
                       plan->format->name + " is RGB (use .avi or PNG frames, or a YUV format)");
    }
    if (y4m && plan->format->layout == Layout::kPlanar410) {
      return UsageFail("YUV4MPEG2 has no 4:1:0 form for --format yvu9 (use .avi)");
    }
  }
  if (!o.size.empty()) {
    if (!ParseSize(o.size, &plan->width, &plan->height)) {
      return UsageFail("--size \"" + o.size + "\" is not WIDTHxHEIGHT");
    }
    if (y4m || (plan->format != nullptr && plan->format->layout != Layout::kRgb)) {
      return UsageFail("--size makes smaller RGB pictures only; choose an RGB --format");
    }
  }
  if (!o.frames.empty() && !ParseFrameRange(o.frames, &plan->first, &plan->last)) {
    return UsageFail("--frames \"" + o.frames + "\" is not A-B (frame numbers from 0)");
  }
  plan->flagsGiven = !o.streamFlags.empty();
  if (plan->flagsGiven && !ParseStreamFlags(o.streamFlags, &plan->streamFlags)) {
    return UsageFail("--stream-flags \"" + o.streamFlags + "\" is not a hexadecimal number");
  }
  return 0;
}

// The plan against the file: a stream drkplay decodes, frames in the range. Answers 0 or the exit
// status of the error.
int FitPlanToInput(const ConvertOptions& o, const AviFile& avi, ConvertPlan* plan) {
  const std::uint32_t kind = avi.header.compression;
  if (!SameFourCC(kind, kFourCCDrk1) && !SameFourCC(kind, kFourCCYuy2)) {
    return Fail(o.input, "the video is " + FourCCText(kind) + ", not DRK1 or YUY2");
  }
  if (avi.frames.empty()) {
    return Fail(o.input, avi.damage.empty() ? "the video stream has no frames" : avi.damage);
  }
  if (plan->first >= avi.frames.size()) {
    return Fail(o.input, "--frames starts at " + std::to_string(plan->first) +
                             " but the video has " + std::to_string(avi.frames.size()) + " frames");
  }
  plan->last = std::min<std::uint64_t>(plan->last, avi.frames.size() - 1);
  if (plan->width == 0) {
    plan->width = avi.header.width;
    plan->height = std::abs(avi.header.height);
  }
  return 0;
}

// The stream flags the codec is given: --stream-flags, or the file's with what its frames need
// added (a remuxed file has lost them), said once on standard error. Answers 0 or the exit status
// of the error.
int SettleStreamFlags(const ConvertOptions& o, const AviFile& avi, std::FILE* file,
                      ConvertPlan* plan) {
  if (!SameFourCC(avi.header.compression, kFourCCDrk1)) {
    if (plan->flagsGiven) return Fail(o.input, "--stream-flags applies to DRK1 streams only");
    return 0;
  }
  if (plan->flagsGiven) return 0;
  const std::uint32_t flags = static_cast<std::uint32_t>(avi.header.xPelsPerMeter);
  const FrameSurvey survey = SurveyFrames(avi, file);
  plan->streamFlags = InferStreamFlags(flags, survey);
  if (plan->streamFlags != flags) {
    std::fprintf(stderr, "drkplay: %s: warning: %s; decoding with them; %s\n", o.input.c_str(),
                 StreamFlagsContradiction(flags, survey).c_str(), kUninferableFlags);
  }
  return 0;
}

// The output record for `format` at `width` x `height`, as the codec is asked for it.
void MakeOutputRecord(const OutputFormat& format, int width, int height, FormatRecord* record) {
  *record = FormatRecord{};
  drkabi::BITMAPINFOHEADER& h = record->header;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = format.bitCount;
  h.biCompression = format.compression;
  h.biSizeImage = static_cast<std::uint32_t>(CodecFrameBytes(format, width, height));
  if (format.compression == 3) PutRgb565Masks(record->extra);
}

// One open codec instance decoding into one output format.
struct Decoder {
  CodecHost codec;
  FormatRecord input;
  FormatRecord output;
  const OutputFormat* format = nullptr;
  std::vector<std::uint8_t> frame;  // the codec's output buffer
  std::string refusal;              // why the codec did not take the format

  long Decode(const std::vector<std::uint8_t>& data) {
    input.header.biSizeImage = static_cast<std::uint32_t>(data.size());
    return codec.Decompress(&input, data.data(), &output, frame.data());
  }
};

// Asks the codec for `format`: query, the palette for 8 bits, begin.
bool BeginWith(Decoder& d, const OutputFormat& format, int width, int height) {
  d.format = &format;
  MakeOutputRecord(format, width, height, &d.output);
  const std::string name = std::string("the codec refuses the output format ") + format.name;
  long result = d.codec.Query(&d.input, &d.output);
  if (result != drk::msg::kIcErrOk) {
    d.refusal = name + " (ICM_DECOMPRESS_QUERY: " + IcmResultText(result) + ")";
    return false;
  }
  if (format.bitCount == 8) {
    result = d.codec.GetPalette(&d.input, &d.output);
    if (result != drk::msg::kIcErrOk) {
      d.refusal = name + " (ICM_DECOMPRESS_GET_PALETTE: " + IcmResultText(result) + ")";
      return false;
    }
  }
  result = d.codec.Begin(&d.input, &d.output);
  if (result != drk::msg::kIcErrOk) {
    d.refusal = name + " (ICM_DECOMPRESS_BEGIN: " + IcmResultText(result) + ")";
    return false;
  }
  d.frame.assign(CodecFrameBytes(format, width, height), 0);
  return true;
}

// The codec's own proposal (ICM_DECOMPRESS_GET_FORMAT), as one of drkplay's formats.
const OutputFormat* ProposedFormat(Decoder& d, std::string* error) {
  FormatRecord proposal;
  const long needed = d.codec.ProposeFormat(&d.input, nullptr);
  const long result = needed > 0 && needed <= static_cast<long>(sizeof proposal)
                          ? d.codec.ProposeFormat(&d.input, &proposal)
                          : needed;
  if (result != drk::msg::kIcErrOk) {
    *error =
        "the codec proposes no output format (ICM_DECOMPRESS_GET_FORMAT: " + IcmResultText(result) +
        ")";
    return nullptr;
  }
  const OutputFormat* format =
      FindOutputFormat(proposal.header.biCompression, proposal.header.biBitCount);
  if (format == nullptr) {
    *error = "the codec proposes the output format " + FourCCText(proposal.header.biCompression) +
             " at " + std::to_string(proposal.header.biBitCount) +
             " bits, which drkplay cannot store";
  }
  return format;
}

// Whether the picture size suits the format's chroma planes; `error` says why not.
bool SizeFitsFormat(const ConvertPlan& plan, const OutputFormat& format, std::string* error) {
  const bool planar420 = format.layout == Layout::kPlanar420;
  const bool planarSink = plan.sink == SinkKind::kY4m || plan.sink == SinkKind::kMkv ||
                          plan.sink == SinkKind::kMp4;
  if (((planarSink && format.layout == Layout::kPacked422) || planar420) &&
      (plan.width % 2 != 0 || (planar420 && plan.height % 2 != 0))) {
    *error = std::string("the picture size ") + std::to_string(plan.width) + " x " +
             std::to_string(plan.height) + " does not halve evenly for " + format.name;
    return false;
  }
  if (format.layout == Layout::kPlanar410 && (plan.width % 4 != 0 || plan.height % 4 != 0)) {
    *error = "the picture size is not a multiple of 4 for yvu9";
    return false;
  }
  return true;
}

// The first frame of the range, decoded as part of taking the format: a codec that begins but
// cannot produce the format refuses it there.
struct FirstFrame {
  std::vector<std::uint8_t> data;
  bool read = false;
  long result = drk::msg::kIcErrOk;
};

bool StartWith(Decoder& d, const ConvertPlan& plan, const OutputFormat& format, const AviFile& avi,
               std::FILE* file, FirstFrame* first) {
  if (!BeginWith(d, format, plan.width, plan.height)) return false;
  first->read = ReadAviFrame(file, avi.frames[plan.first], &first->data);
  if (!first->read) return true;  // reported by the frame loop
  first->result = d.Decode(first->data);
  if (first->result == drk::msg::kIcErrUnsupported || first->result == drk::msg::kIcErrBadFormat) {
    d.refusal = std::string("the codec refuses the output format ") + format.name +
                " (ICM_DECOMPRESS: " + IcmResultText(first->result) + ")";
    d.codec.End();
    return false;
  }
  return true;
}

// Settles the output format with the codec: the one asked for, YUY2 for YUV4MPEG2, or the codec's
// own proposal; PNG frames without a --format fall back to YUY2 when the codec refuses its
// proposal. Answers 0 or the exit status of the error.
int NegotiateFormat(const ConvertOptions& o, const ConvertPlan& plan, const AviFile& avi,
                    std::FILE* file, Decoder* d, FirstFrame* first) {
  std::string error;
  const OutputFormat* chosen = plan.format;
  // The codec's own YUV for the containers of YUV pictures.
  const bool yuvSink = plan.sink == SinkKind::kY4m || plan.sink == SinkKind::kMkv ||
                       plan.sink == SinkKind::kMp4;
  if (chosen == nullptr && yuvSink) chosen = FindOutputFormat("yuy2");
  if (chosen == nullptr) chosen = ProposedFormat(*d, &error);
  if (chosen == nullptr) return Fail(o.input, error);
  if (!SizeFitsFormat(plan, *chosen, &error)) return Fail(o.input, error);
  if (StartWith(*d, plan, *chosen, avi, file, first)) return 0;
  // PNG frames are RGB whatever the codec gives; without a --format they may come from YUY2.
  const bool fullSize =
      plan.width == avi.header.width && plan.height == std::abs(avi.header.height);
  if (plan.sink != SinkKind::kPng || plan.format != nullptr || !fullSize) {
    return Fail(o.input, d->refusal);
  }
  if (!o.common.quiet) {
    std::fprintf(stderr, "drkplay: %s: %s; decoding to yuy2 for the PNG frames\n", o.input.c_str(),
                 d->refusal.c_str());
  }
  if (!StartWith(*d, plan, *FindOutputFormat("yuy2"), avi, file, first)) {
    return Fail(o.input, d->refusal);
  }
  return 0;
}

// Whether the codec draws `data`: frames it leaves untouched (empty, or a header it skips) repeat
// the last picture. `coded` tells whether it is a coded frame, whose row order the stream decides.
bool IsDrawn(bool drk1, const std::vector<std::uint8_t>& data, int width, int height, bool* coded) {
  *coded = false;
  if (!drk1) return !data.empty();
  FrameHeader header{};
  const bool drawn = ReadFrameHeader(data.data(), data.size(), &header) &&
                     IsValidFrameHeader(header, width, height);
  *coded = (header.flags & FrameFlag::Coded) != 0;
  return drawn;
}

// The sound the output carries: every audio stream, cut to the frames converted, unless
// --no-audio; containers without sound say once that it is left behind. Answers 0 or the exit
// status of the error.
int SettleSound(const ConvertOptions& o, const ConvertPlan& plan, const AviFile& avi,
                AudioFeed* audio) {
  std::size_t sounds = 0;
  for (const AviStream& stream : avi.streams) sounds += stream.audio ? 1 : 0;
  if (o.noAudio || sounds == 0) return 0;
  if (!SinkCarriesSound(plan.sink)) {
    std::fprintf(stderr,
                 "drkplay: %s: note: the sound (%zu audio stream%s) is not carried: %s holds "
                 "pictures only (give .avi, .mkv or .mp4 to keep it, --no-audio to say so)\n",
                 o.input.c_str(), sounds, sounds == 1 ? "" : "s",
                 plan.sink == SinkKind::kPng ? "PNG" : "YUV4MPEG2");
    return 0;
  }
  std::string error;
  if (!audio->Open(avi, plan.first, plan.last, &error)) return Fail(o.input, error);
  for (const std::string& skipped : audio->Skipped()) {
    std::fprintf(stderr, "drkplay: %s: warning: the sound of %s; it is left out\n",
                 o.input.c_str(), skipped.c_str());
  }
  return 0;
}

struct LoopResult {
  std::uint64_t written = 0;
  std::string frameProblem;  // why the loop stopped early, empty when it did not
  std::string sinkError;     // a write that failed
};

// Decodes frames plan.first to plan.last and writes each, upright, to `sink`.
LoopResult DecodeFrames(const ConvertOptions& o, const ConvertPlan& plan, const AviFile& avi,
                        std::FILE* file, Decoder& d, FirstFrame& first, FrameSink& sink) {
  const bool drk1 = SameFourCC(avi.header.compression, kFourCCDrk1);
  const int width = avi.header.width;
  const int height = std::abs(avi.header.height);
  const bool decodeOrder = (plan.streamFlags & StreamFlag::RowsInDecodeOrder) != 0;
  const OutputFormat& format = *d.format;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> picture(d.frame.size(), 0);
  std::vector<std::uint8_t> packet;
  bool prepared = false;
  LoopResult r;
  Progress progress(o.common.quiet, plan.last - plan.first + 1);
  for (std::uint64_t i = plan.first; i <= plan.last; ++i) {
    long result = first.result;
    if (i == plan.first) {
      if (!first.read) {
        r.frameProblem = "frame " + std::to_string(i) + " cannot be read";
        break;
      }
      data.swap(first.data);
    } else {
      if (!ReadAviFrame(file, avi.frames[i], &data)) {
        r.frameProblem = "frame " + std::to_string(i) + " cannot be read";
        break;
      }
      result = d.Decode(data);
    }
    if (result != drk::msg::kIcErrOk) {
      r.frameProblem = "frame " + std::to_string(i) +
                       ": the codec cannot decode it (ICM_DECOMPRESS: " + IcmResultText(result) +
                       ")";
      break;
    }
    bool coded = false;
    if (IsDrawn(drk1, data, width, height, &coded)) {
      picture = d.frame;
      if (!CodecWritesTopRowFirst(format.layout, coded, decodeOrder)) {
        FlipFrame(format, plan.width, plan.height, picture.data());
      }
      prepared = false;
    }
    if (!prepared && !sink.Prepare(picture.data(), &packet, &r.sinkError)) break;
    prepared = true;
    if (!sink.Write(i, packet, &r.sinkError)) break;
    ++r.written;
    progress.Update(i - plan.first + 1);
  }
  progress.Done();
  return r;
}

}  // namespace

int RunConvert(const ConvertOptions& o) {
  ConvertPlan plan;
  if (const int status = MakePlan(o, &plan)) return status;
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  if (const int status = FitPlanToInput(o, avi, &plan)) return status;
  if (const int status = SettleStreamFlags(o, avi, file.get(), &plan)) return status;

  SetRegistry(o.common.registry);
  setenv("DRKPLAY_SCREEN_BITS", "24", 1);
  Decoder d;
  if (!d.codec.Open(avi.header.compression, &error)) return Fail(o.input, error);
  std::memcpy(&d.input.header, avi.format.data(), kBitmapHeaderBytes);
  d.input.header.biSize = 40;
  if (SameFourCC(avi.header.compression, kFourCCDrk1)) {
    d.input.header.biXPelsPerMeter = static_cast<std::int32_t>(plan.streamFlags);
  }
  FirstFrame first;
  if (const int status = NegotiateFormat(o, plan, avi, file.get(), &d, &first)) return status;
  const OutputFormat& format = *d.format;

  SinkSettings settings;
  settings.kind = plan.sink;
  settings.path = o.output;
  settings.format = &format;
  settings.width = plan.width;
  settings.height = plan.height;
  StreamRate(avi, &settings.rate, &settings.scale);
  const bool eightBitRgb = format.bitCount == 8 && format.layout == Layout::kRgb;
  settings.palette = eightBitRgb ? d.output.extra : nullptr;
  settings.codec = o.codec;
  settings.crf = o.crf;
  AudioFeed audio;
  if (const int status = SettleSound(o, plan, avi, &audio)) return status;
  if (audio.TrackCount() > 0) settings.audio = &audio;
  std::unique_ptr<FrameSink> sink = MakeFrameSink(settings);
  if (!sink->Open(&error)) return Fail(o.output, error);

  const LoopResult r = DecodeFrames(o, plan, avi, file.get(), d, first, *sink);
  if (!r.sinkError.empty())
    return Fail(plan.sink == SinkKind::kPng ? o.input : o.output, r.sinkError);
  d.codec.End();
  d.codec.Close();
  if (r.written == 0) return Fail(o.input, r.frameProblem);
  if (!sink->Finish(&error)) return Fail(o.output, error);
  if (!o.common.quiet && o.output != "-") {
    std::fprintf(stderr, "drkplay: wrote %llu frames (%s, %d x %d) to %s\n",
                 static_cast<unsigned long long>(r.written), format.name, plan.width, plan.height,
                 o.output.c_str());
  }
  if (!r.frameProblem.empty()) {
    return Fail(o.input, r.frameProblem + "; the " + std::to_string(r.written) +
                             " frames before it were written");
  }
  if (!avi.damage.empty()) return Fail(o.input, avi.damage);
  return 0;
}

}  // namespace drk::tool
