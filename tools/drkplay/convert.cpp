// SPDX-License-Identifier: BSD-2-Clause
// drkplay convert: decodes a DRK1 or YUY2 AVI through the codec library into YUV4MPEG2, an
// uncompressed AVI with the input's sound, PNG frames, or Matroska, MP4 and QuickTime through
// FFmpeg's libraries, or its sound alone into a WAV file. The command line becomes a checked plan
// before any file is read; the output format is then negotiated with the codec as a video
// compression manager does (its proposal, the query, the palette, begin and a first frame); then
// every frame is decoded, turned upright and written.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/audio.h"
#include "media/avi.h"
#include "media/avi_frame_survey.h"
#include "media/bitmap_header.h"
#include "media/fields.h"
#include "media/partial_outputs.h"
#include "media/picture_files.h"
#include "media/pixels.h"
#include "media/scaler.h"
#include "media/stream_flags.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/deinterlace.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/ffmpeg_sink.h"
#include "tools/drkplay/field_measure.h"
#include "tools/drkplay/frame_loop.h"
#include "tools/drkplay/framemd5.h"
#include "tools/drkplay/provenance.h"
#include "tools/drkplay/sinks.h"
#include "tools/drkplay/sound_output.h"
#include "tools/drkplay/time_range.h"

namespace drk::tool {

using media::AudioFeed;
using media::AviFile;
using media::AviStream;
using media::CanScale;
using media::CheckStreamFlags;
using media::CodecFrameBytes;
using media::CodecShrinksWhole;
using media::DefaultPixelAspect;
using media::FieldOrderName;
using media::FieldOrderText;
using media::FieldRowStep;
using media::FilePtr;
using media::FindNamedOutput;
using media::FourCCText;
using media::FrameFileName;
using media::FrameSurvey;
using media::HasFields;
using media::Interlaced;
using media::IsEightBit;
using media::IsPacked;
using media::IsYuv;
using media::kBitmapHeaderBytes;
using media::kDefaultFrameRate;
using media::kFourCCDrk1;
using media::kFourCCYuy2;
using media::kUninferableFlags;
using media::NamedOutput;
using media::ParseDisplayAspect;
using media::ParseFieldOrder;
using media::ParseStreamFlags;
using media::PixelAspectFor;
using media::PlausibleFrameRate;
using media::ReadAvi;
using media::ReadAviFrame;
using media::Reduced;
using media::RemoveRecordedOutputs;
using media::SameFourCC;
using media::Scaler;
using media::SplitFields;
using media::SplitFieldsOf;
using media::StreamFlagsCheck;
using media::SurveyFrames;
namespace {

// What the command line asks for, checked.
struct ConvertPlan {
  SinkKind sink = SinkKind::kY4m;
  const NamedOutput* format = nullptr;  // nullptr: the codec's proposal
  int width = 0;                        // of the output; 0: the stream's size
  int height = 0;
  int streamWidth = 0;
  int streamHeight = 0;
  int decodeWidth = 0;   // what the codec is asked for: the output's size, or the stream's when
  int decodeHeight = 0;  // the frames are scaled afterwards
  bool scaled = false;
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
  std::int64_t start = -1;     // --start in microseconds, -1 when not given
  std::int64_t duration = -1;  // --duration in microseconds, -1 when not given
  int threads = 1;
  int pngLevel = 1;
  bool flagsGiven = false;  // --stream-flags
  std::uint32_t streamFlags = 0;
  bool rowsInDecodeOrder = false;            // stream flag 0x40
  FieldOrder fields = FieldOrder::kUnknown;  // of the decoded pictures
  bool fieldsGiven = false;                  // --field-order
  FieldOrder givenFields = FieldOrder::kUnknown;
  bool aspectGiven = false;  // --aspect
  Ratio display;
  DeinterlaceRate deinterlace = DeinterlaceRate::kNone;
};

// --codec and --crf belong to the containers written through FFmpeg. Answers 0 or the exit status
// of the usage error.
int CheckEncoderOptions(const ConvertOptions& o, SinkKind sink) {
  if (!SinkThroughFfmpeg(sink) && (!o.codec.empty() || o.crf >= 0)) {
    return UsageFail(sink == SinkKind::kAvi
                         ? "--crf applies to an encoder: give --codec with it for .avi"
                         : "--codec and --crf apply to .avi, .mkv, .nut, .mp4 and .mov outputs");
  }
  if (!o.codec.empty() && !FfmpegHasVideoEncoder(o.codec)) {
    return UsageFail(
        "--codec \"" + o.codec +
        "\": FFmpeg offers no video encoder of that name (ffmpeg -encoders lists them)");
  }
  std::string error;
  if (!o.codec.empty() && !FfmpegContainerHolds(sink, o.codec, &error)) {
    return UsageFail("--codec " + o.codec + ": " + error);
  }
  return 0;
}

// The output's form decides what is allowed; usage errors come before any file is read. Answers 0
// or the exit status of the usage error.
int MakePlan(const ConvertOptions& o, ConvertPlan* plan) {
  if (!o.container.empty()) {
    if (!SinkKindNamed(o.container, &plan->sink)) {
      return UsageFail("unknown --container \"" + o.container + "\"");
    }
  } else if (!SinkKindFor(o.output, &plan->sink)) {
    return UsageFail("cannot tell the output form from \"" + o.output +
                     "\": give a .y4m, .avi, .mkv, .nut, .mp4, .mov or .wav name, a pattern "
                     "such as frame%05d.png, - for YUV4MPEG2 on standard output, or --container");
  }
  // What a terminal would show of the pictures is noise that can leave it unusable.
  if (o.output == "-" && isatty(STDOUT_FILENO) != 0) {
    return UsageFail(
        "standard output is a terminal: drkplay writes no pictures to it (pipe it into a "
        "program, or give a file name)");
  }
  // AVIs of encoded pictures go through FFmpeg's AVI muxer.
  if (plan->sink == SinkKind::kAvi && !o.codec.empty()) plan->sink = SinkKind::kAviCoded;
  if (const int status = CheckEncoderOptions(o, plan->sink)) return status;
  if (!o.framemd5.empty() && !SinkThroughFfmpeg(plan->sink)) {
    return UsageFail("--framemd5 applies to .mkv, .mp4 and .mov outputs");
  }
  if (!o.framemd5.empty() && o.framemd5 == o.output) {
    return UsageFail("--framemd5 names the output itself");
  }
  const bool y4m = plan->sink == SinkKind::kY4m;
  if (!o.format.empty()) {
    plan->format = FindNamedOutput(o.format);
    if (plan->format == nullptr) return UsageFail("unknown --format \"" + o.format + "\"");
    if (y4m && !IsYuv(*plan->format->picture)) {
      return UsageFail(std::string("YUV4MPEG2 holds YUV pictures only; --format ") +
                       plan->format->name + " is RGB (use .avi or PNG frames, or a YUV format)");
    }
    if (y4m && plan->format->picture->chroma_step == 4) {
      return UsageFail("YUV4MPEG2 has no 4:1:0 form for --format yvu9 (use .avi)");
    }
  }
  if (!o.size.empty()) {
    if (!ParseSize(o.size, &plan->width, &plan->height)) {
      return UsageFail("--size \"" + o.size + "\" is not WIDTHxHEIGHT");
    }
  }
  plan->fieldsGiven = !o.fieldOrder.empty();
  if (plan->fieldsGiven && !ParseFieldOrder(o.fieldOrder, &plan->givenFields)) {
    return UsageFail("--field-order \"" + o.fieldOrder + "\" is not tff, bff or progressive");
  }
  plan->aspectGiven = !o.aspect.empty();
  if (plan->aspectGiven && !ParseDisplayAspect(o.aspect, &plan->display)) {
    return UsageFail("--aspect \"" + o.aspect +
                     "\" is not a display aspect such as 4:3, 16:9 or 1.85");
  }
  if (!o.deinterlace.empty() && !ParseDeinterlaceRate(o.deinterlace, &plan->deinterlace)) {
    return UsageFail("--deinterlace=\"" + o.deinterlace + "\" is not frame or field");
  }
  if (!o.frames.empty() && !ParseFrameRange(o.frames, &plan->first, &plan->last)) {
    return UsageFail("--frames \"" + o.frames + "\" is not A-B (frame numbers from 0)");
  }
  for (const auto& [name, text, time] : {std::tuple{"--start", &o.start, &plan->start},
                                         std::tuple{"--duration", &o.duration, &plan->duration}}) {
    if (!text->empty() && !ParseTime(*text, time)) {
      return UsageFail(std::string(name) + " \"" + *text +
                       "\" is not a time (seconds such as 2.5, or [HH:]MM:SS[.frac])");
    }
  }
  if (plan->sink == SinkKind::kWav && (!o.format.empty() || !o.size.empty() || o.noAudio)) {
    return UsageFail(
        "a .wav output holds the sound alone: --format, --size and --no-audio do not "
        "apply to it");
  }
  if (o.threads < 1 || o.threads > kMaxThreads) {
    return UsageFail("--threads is 1 to " + std::to_string(kMaxThreads));
  }
  plan->threads = o.threads;
  if (o.pngLevel < 0 || o.pngLevel > 9) return UsageFail("--png-level is 0 to 9");
  plan->pngLevel = o.pngLevel;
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
  const bool timed = plan->start >= 0 || plan->duration >= 0;
  if (timed) {
    std::uint32_t rate = 0;
    std::uint32_t scale = 0;
    StreamRate(avi, &rate, &scale);
    std::uint64_t end = 0;
    FramesInTime(std::max<std::int64_t>(plan->start, 0), plan->duration, rate, scale, &plan->first,
                 &end);
    if (end <= plan->first) {
      return Fail(o.input, "--duration " + o.duration + " holds no frame at " +
                               std::to_string(rate) + "/" + std::to_string(scale) +
                               " frames per second");
    }
    plan->last = end == UINT64_MAX ? UINT64_MAX : end - 1;
  }
  if (plan->first >= avi.frames.size()) {
    const std::string asked = timed ? "--start " + o.start : "--frames " + o.frames;
    return Fail(o.input, asked + " starts at frame " + std::to_string(plan->first) +
                             " but the video has " + std::to_string(avi.frames.size()) + " frames");
  }
  const std::uint64_t end = avi.frames.size() - 1;
  if (plan->last != UINT64_MAX && plan->last > end) {
    const std::string asked = timed ? "--duration " + o.duration : "--frames " + o.frames;
    std::fprintf(stderr,
                 "drkplay: %s: warning: %s reaches past the last frame, %llu; converting "
                 "frames %llu to %llu\n",
                 o.input.c_str(), asked.c_str(), static_cast<unsigned long long>(end),
                 static_cast<unsigned long long>(plan->first),
                 static_cast<unsigned long long>(end));
  }
  plan->last = std::min<std::uint64_t>(plan->last, end);
  plan->streamWidth = avi.header.width;
  plan->streamHeight = std::abs(avi.header.height);
  if (plan->width == 0) {
    plan->width = plan->streamWidth;
    plan->height = plan->streamHeight;
  }
  plan->decodeWidth = plan->width;
  plan->decodeHeight = plan->height;
  return 0;
}

// The stream flags the codec is given: --stream-flags, or the file's as they stand (the codec
// builds what coded and packed 4:1:1 frames need when a remux has lost the flags). Frames that
// contradict them are said once on standard error. Answers 0 or the exit status of the error.
int SettleStreamFlags(const ConvertOptions& o, const AviFile& avi, std::FILE* file,
                      ConvertPlan* plan, FrameSurvey* frames) {
  if (!SameFourCC(avi.header.compression, kFourCCDrk1)) {
    if (plan->flagsGiven) return Fail(o.input, "--stream-flags applies to DRK1 streams only");
    return 0;
  }
  *frames = SurveyFrames(avi, file);
  if (!plan->flagsGiven) plan->streamFlags = media::RecordSettingsOf(avi.format).flags;
  const StreamFlagsCheck check = CheckStreamFlags(plan->streamFlags, *frames);
  plan->rowsInDecodeOrder = check.rowsInDecodeOrder;
  if (check.contradiction.empty()) return 0;
  if (plan->flagsGiven) {
    std::fprintf(stderr, "drkplay: %s: warning: with --stream-flags %s, %s\n", o.input.c_str(),
                 o.streamFlags.c_str(), check.contradiction.c_str());
  } else {
    std::fprintf(stderr, "drkplay: %s: warning: %s; decoding with them; %s\n", o.input.c_str(),
                 check.contradiction.c_str(), kUninferableFlags);
  }
  return 0;
}

// The frame rate every output is timed at: the stream's, or the default rate for a stream that
// states none or one no video has (outside one frame an hour to 1000 frames a second), said once.
// Set in `avi`, so the pictures and the sound of every output agree.
void SettleFrameRate(const ConvertOptions& o, AviFile* avi) {
  if (PlausibleFrameRate(avi->rate, avi->scale)) return;
  if (avi->rate != 0 && avi->scale != 0) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: the video states %u/%u frames a second; its %zu frames are "
                 "timed at %u frames a second instead\n",
                 o.input.c_str(), avi->rate, avi->scale, avi->frames.size(), kDefaultFrameRate);
  }
  avi->rate = kDefaultFrameRate;
  avi->scale = 1;
}

// The field order of the pictures: what the split fields of the stream say (field 1 first in time,
// its rows where the row order and Split3D put them), or --field-order. Frames without split
// fields take the order the file's vprp chunk states (`stored`, as drkplay repair --field-order
// writes it), else the order idet measures clearly in pictures of an interlaced analogue size, and
// are left untagged otherwise, unless --field-order says what they are.
void SettleFields(const ConvertOptions& o, const FrameSurvey& survey, FieldOrder stored,
                  const AviFile& avi, std::FILE* file, const Drkplay1Stream& stream,
                  ConvertPlan* plan) {
  const SplitFields split =
      SplitFieldsOf(survey, plan->streamFlags, plan->streamWidth, plan->streamHeight);
  const FieldOrder found = split.order;
  if (split.Disagree()) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: the split-field frames disagree: %llu coded ones are %s, "
                 "%llu packed 4:1:1 ones %s; the pictures are tagged %s\n",
                 o.input.c_str(), static_cast<unsigned long long>(split.codedFrames),
                 FieldOrderText(split.coded), static_cast<unsigned long long>(split.packedFrames),
                 FieldOrderText(split.packed), FieldOrderText(found));
  }
  plan->fields = found;
  if (found == FieldOrder::kUnknown && Interlaced(stored)) plan->fields = stored;
  // Whole frames of an interlaced analogue size say nothing of their fields: idet measures them,
  // and a clear verdict tags them.
  if (plan->fields == FieldOrder::kUnknown && !plan->fieldsGiven &&
      MeasuresFields(plan->streamHeight)) {
    const FieldMeasure measure = MeasureFieldOrder(avi, file, stream);
    if (measure.order != FieldOrder::kUnknown) {
      plan->fields = measure.order;
      if (!o.common.quiet) {
        std::fprintf(stderr,
                     "drkplay: %s: note: the frames have no split fields; idet measures them %s: "
                     "tagged %s (--field-order decides otherwise)\n",
                     o.input.c_str(), measure.Evidence().c_str(), FieldOrderName(measure.order));
      }
    }
  }
  if (plan->fieldsGiven) {
    if (found != FieldOrder::kUnknown && found != plan->givenFields) {
      std::fprintf(stderr,
                   "drkplay: %s: warning: the split fields say %s; tagged %s as --field-order %s "
                   "says\n",
                   o.input.c_str(), FieldOrderText(found), FieldOrderText(plan->givenFields),
                   o.fieldOrder.c_str());
    }
    plan->fields = plan->givenFields;
  }
}

// Whether --deinterlace has fields to work on; says why not when it has none, and leaves the
// pictures as they are. Answers 0 or the exit status of the usage error.
int SettleDeinterlace(const ConvertOptions& o, ConvertPlan* plan) {
  if (plan->deinterlace == DeinterlaceRate::kNone || Interlaced(plan->fields)) return 0;
  if (plan->fields == FieldOrder::kUnknown) {
    return UsageFail(
        "--deinterlace: the stream has no split fields, so its field order is not known; give "
        "--field-order tff or bff");
  }
  if (!o.common.quiet) {
    std::fprintf(stderr,
                 "drkplay: %s: note: the pictures are %s; --deinterlace leaves them as "
                 "they are\n",
                 o.input.c_str(), FieldOrderText(plan->fields));
  }
  plan->deinterlace = DeinterlaceRate::kNone;
  return 0;
}

// Whether a picture size suits the format's chroma planes; `error` says why not.
bool SizeFitsFormat(SinkKind sink, const NamedOutput& format, int width, int height,
                    std::string* error) {
  const Drkplay1OutputFormat& picture = *format.picture;
  const bool planar420 = picture.chroma_step == 2;
  // Containers of planar pictures store packed 4:2:2 as 4:2:2 planes.
  const bool planarSink = sink == SinkKind::kY4m || SinkThroughFfmpeg(sink);
  if (((planarSink && IsPacked(picture)) || planar420) &&
      (width % 2 != 0 || (planar420 && height % 2 != 0))) {
    *error = std::string("the picture size ") + std::to_string(width) + " x " +
             std::to_string(height) + " does not halve evenly for " + format.name;
    return false;
  }
  if (picture.chroma_step == 4 && (width % 4 != 0 || height % 4 != 0)) {
    *error = "the picture size is not a multiple of 4 for yvu9";
    return false;
  }
  return true;
}

// Begins `d` with `format` and decodes the first frame of the range as part of taking it: a codec
// that begins but cannot produce the format refuses it there.
bool StartWith(DecoderInstance& d, const ConvertPlan& plan, const NamedOutput& format,
               const AviFile& avi, std::FILE* file, FirstFrame* first) {
  if (!BeginWith(d, format, plan.decodeWidth, plan.decodeHeight)) return false;
  first->read = ReadAviFrame(file, avi.frames[plan.first], &first->data);
  if (!first->read) return true;  // reported by the frame loop
  first->result = d.Decode(first->data);
  first->message = d.Message();
  if (first->result == DRKPLAY1_ERROR_OUTPUT) {
    d.refusal =
        std::string("the codec refuses the output format ") + format.name + ": " + first->message;
    return false;
  }
  return true;
}

// Takes `format` at the output's size: shrunk by the codec when that gives the whole picture of a
// picture without fields (the codec's shrinking blends rows), else decoded at the stream's size
// and scaled (field by field for a picture of two), or deinterlaced and then scaled.
bool TryFormat(DecoderInstance& d, ConvertPlan* plan, const NamedOutput& format, const AviFile& avi,
               std::FILE* file, FirstFrame* first) {
  const bool resized = plan->width != plan->streamWidth || plan->height != plan->streamHeight;
  const bool deinterlace = plan->deinterlace != DeinterlaceRate::kNone;
  plan->decodeWidth = plan->width;
  plan->decodeHeight = plan->height;
  plan->scaled = false;
  if (!resized && !deinterlace) return StartWith(d, *plan, format, avi, file, first);
  if (!deinterlace && !HasFields(plan->fields) &&
      CodecShrinksWhole(format, plan->streamWidth, plan->streamHeight, plan->width, plan->height) &&
      StartWith(d, *plan, format, avi, file, first)) {
    return true;
  }
  if (!CanScale(format)) {
    const std::string size = std::to_string(plan->width) + " x " + std::to_string(plan->height);
    d.refusal =
        std::string("--format ") + format.name +
        (deinterlace ? " cannot be deinterlaced: libavfilter takes no palette indices"
         : HasFields(plan->fields)
             ? " cannot be scaled to " + size +
                   ": the codec's shrinking blends the two fields, and libswscale takes "
                   "no palette indices"
             : " cannot be scaled to " + size + ": the codec shrinks it by whole steps only");
    return false;
  }
  const int step = FieldRowStep(format);
  if (resized && !deinterlace && HasFields(plan->fields) &&
      (plan->height % step != 0 || plan->streamHeight % step != 0)) {
    d.refusal = std::string("the picture has two fields, scaled one by one: for ") + format.name +
                " both heights must be multiples of " + std::to_string(step);
    return false;
  }
  plan->decodeWidth = plan->streamWidth;
  plan->decodeHeight = plan->streamHeight;
  plan->scaled = resized && !deinterlace;
  return StartWith(d, *plan, format, avi, file, first);
}

// Settles the output format with the codec: the one asked for, YUY2 for YUV4MPEG2, or the codec's
// own proposal; PNG frames without a --format fall back to YUY2 when the codec refuses its
// proposal. Answers 0 or the exit status of the error.
int NegotiateFormat(const ConvertOptions& o, ConvertPlan* plan, const AviFile& avi, std::FILE* file,
                    DecoderInstance* d, FirstFrame* first) {
  std::string error;
  const NamedOutput* chosen = plan->format;
  // The codec's own YUV for the containers of YUV pictures.
  const bool yuvSink = plan->sink == SinkKind::kY4m || SinkThroughFfmpeg(plan->sink);
  if (chosen == nullptr && yuvSink) chosen = FindNamedOutput("yuy2");
  if (chosen == nullptr) chosen = ProposedFormat(*d, &error);
  if (chosen == nullptr) return Fail(o.input, error);
  const NamedOutput* yuy2 = FindNamedOutput("yuy2");
  for (const NamedOutput* f : {chosen, yuy2}) {
    if (!SizeFitsFormat(plan->sink, *f, plan->width, plan->height, &error) ||
        !SizeFitsFormat(SinkKind::kAvi, *f, plan->streamWidth, plan->streamHeight, &error)) {
      return Fail(o.input, error);
    }
    if (TryFormat(*d, plan, *f, avi, file, first)) return 0;
    // PNG frames are RGB whatever the codec gives; without a --format they may come from YUY2.
    if (f == yuy2 || plan->sink != SinkKind::kPng || plan->format != nullptr) break;
    if (!o.common.quiet) {
      std::fprintf(stderr, "drkplay: %s: %s; decoding to yuy2 for the PNG frames\n",
                   o.input.c_str(), d->refusal.c_str());
    }
  }
  return Fail(o.input, d->refusal);
}

// The codec instances of the worker threads beyond the first, begun with the negotiated format.
int OpenMoreDecoders(const ConvertOptions& o, const ConvertPlan& plan,
                     std::vector<std::unique_ptr<DecoderInstance>>* decoders) {
  DecoderInstance& d0 = *decoders->front();
  const NamedOutput& format = *d0.format;
  // Each scaler belongs to one thread; decoders[0]'s is made here, as it decodes the first frame.
  auto addScaler = [&plan, &format](DecoderInstance& d) {
    if (!plan.scaled) return true;
    d.scaler = std::make_unique<Scaler>();
    d.scaledFrame.assign(CodecFrameBytes(format, plan.width, plan.height) + media::kScalerPadding,
                         0);
    return d.scaler->Open(format, plan.decodeWidth, plan.decodeHeight, plan.width, plan.height,
                          plan.fields);
  };
  if (!addScaler(d0)) {
    return Fail(o.input, "libswscale cannot scale " + std::string(format.name) + " to " +
                             std::to_string(plan.width) + " x " + std::to_string(plan.height));
  }
  const std::uint64_t frames = plan.last - plan.first + 1;
  const int threads = static_cast<int>(std::min<std::uint64_t>(plan.threads, frames));
  for (int k = 1; k < threads; ++k) {
    auto d = std::make_unique<DecoderInstance>();
    DecoderInstance& dk = *d;
    // Opened and begun on the thread that uses it, so the threads set up at once.
    dk.stream = d0.stream;
    dk.openOnThread = [&dk, &plan, &format, addScaler, input = o.input] {
      std::string error;
      if (!dk.Open(dk.stream, &error) ||
          !BeginWith(dk, format, plan.decodeWidth, plan.decodeHeight) || !addScaler(dk)) {
        std::fprintf(stderr, "drkplay: %s: warning: a decoding thread has no codec instance: %s\n",
                     input.c_str(), error.empty() ? dk.refusal.c_str() : error.c_str());
        return false;
      }
      return true;
    };
    decoders->push_back(std::move(d));
  }
  return 0;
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
    if (o.common.quiet) return 0;
    const bool stream = o.output == "-";
    std::fprintf(stderr,
                 "drkplay: %s: note: the sound (%zu audio stream%s) is not carried: %s holds "
                 "pictures only (%s to keep it, --no-audio to say so)\n",
                 o.input.c_str(), sounds, sounds == 1 ? "" : "s",
                 plan.sink == SinkKind::kPng ? "PNG" : "YUV4MPEG2",
                 stream ? "give --container mkv or nut" : "give .avi, .mkv, .mp4 or .mov");
    return 0;
  }
  std::string error;
  if (!audio->Open(avi, plan.first, plan.last, &error)) return Fail(o.input, error);
  for (const std::string& skipped : audio->Skipped()) {
    std::fprintf(stderr, "drkplay: %s: warning: the sound of %s; it is left out\n", o.input.c_str(),
                 skipped.c_str());
  }
  if (SinkThroughFfmpeg(plan.sink)) {
    // What FFmpeg makes of the sound ends a frame after the last picture, whatever the sound's
    // headers state: no stated rate or length makes the output run on past its pictures.
    // (The sink says which of the streams it carries were cut.)
    const double frames = static_cast<double>(plan.last - plan.first + 2);
    audio->EndAt(frames / avi.FramesPerSecond());
  }
  return 0;
}

// What shaped the pictures, written as convert's options: the format, size, field order and
// display aspect they have, and the deinterlacing and frame range when given.
std::string ShapingOptions(const ConvertPlan& plan, const AviFile& avi, const NamedOutput& format,
                           Ratio display) {
  std::string text = std::string("--format ") + format.name + " --size " +
                     std::to_string(plan.width) + "x" + std::to_string(plan.height);
  if (plan.fields != FieldOrder::kUnknown) {
    text += std::string(" --field-order ") + media::FieldOrderName(plan.fields);
  }
  text += " --aspect " + std::to_string(display.num) + ":" + std::to_string(display.den);
  if (plan.deinterlace != DeinterlaceRate::kNone) {
    text += plan.deinterlace == DeinterlaceRate::kField ? " --deinterlace field"
                                                        : " --deinterlace frame";
  }
  if (plan.first != 0 || plan.last + 1 != avi.frames.size()) {
    text += " --frames " + std::to_string(plan.first) + "-" + std::to_string(plan.last);
  }
  return text;
}

std::unique_ptr<FrameSink> MakeSink(const ConvertOptions& o, const ConvertPlan& plan,
                                    const AviFile& avi, const DecoderInstance& d, AudioFeed* audio,
                                    FrameHashes* hashes, const SourceFacts& source) {
  SinkSettings settings;
  settings.hashes = hashes;
  settings.kind = plan.sink;
  settings.path = o.output;
  settings.format = d.format;
  settings.width = plan.width;
  settings.height = plan.height;
  StreamRate(avi, &settings.rate, &settings.scale);
  settings.fields = plan.fields;
  settings.sourceHasTwoFields = avi.fieldsPerFrame == 2;
  // The display aspect --aspect gives, or the stream's (its vprp chunk's, else its size's standard
  // pixel aspect) kept through --size.
  Ratio display = StreamDisplayAspect(avi);
  if (plan.aspectGiven) display = plan.display;
  settings.pixelAspect = PixelAspectFor(display, plan.width, plan.height);
  settings.pal = plan.streamHeight == 576 || plan.streamHeight == 288;
  if (CarriesProvenance(plan.sink)) {
    settings.tags =
        ProvenanceTags(plan.sink, source, ShapingOptions(plan, avi, *d.format, display));
  }
  DeinterlaceSettings deinterlace;
  if (plan.deinterlace != DeinterlaceRate::kNone) {
    deinterlace.format = d.format;
    deinterlace.width = plan.decodeWidth;
    deinterlace.height = plan.decodeHeight;
    deinterlace.outWidth = plan.width;
    deinterlace.outHeight = plan.height;
    deinterlace.fields = plan.fields;
    deinterlace.rate = plan.deinterlace;
    deinterlace.frameRate = settings.rate;
    deinterlace.frameScale = settings.scale;
    deinterlace.firstNumber = plan.first;
    // As many as decode (--threads, no more than the frames).
    deinterlace.threads =
        static_cast<int>(std::min<std::uint64_t>(plan.threads, plan.last - plan.first + 1));
    settings.fields = FieldOrder::kProgressive;
    if (plan.deinterlace == DeinterlaceRate::kField) {
      // Twice the rate: as rate / scale with the scale halved where it can be.
      if (settings.scale % 2 == 0) {
        settings.scale /= 2;
      } else {
        settings.rate *= 2;
      }
    }
  }
  const bool eightBitRgb = IsEightBit(*d.format->picture);
  settings.palette = eightBitRgb ? d.palette : nullptr;
  settings.pngLevel = plan.pngLevel;
  settings.codec = o.codec;
  settings.crf = o.crf;
  settings.threads = plan.threads;
  settings.quiet = o.common.quiet;
  if (audio->TrackCount() > 0) settings.audio = audio;
  std::unique_ptr<FrameSink> sink = MakeFrameSink(settings);
  if (plan.deinterlace == DeinterlaceRate::kNone) return sink;
  return MakeDeinterlacingSink(deinterlace, std::move(sink));
}

// The files the conversion writes: the output, or each PNG frame of the range (two pictures of
// each frame, numbered from twice the first, at the field rate of --deinterlace).
std::vector<std::string> OutputNames(const ConvertOptions& o, const ConvertPlan& plan) {
  if (plan.sink != SinkKind::kPng) return {o.output};
  const bool twice = plan.deinterlace == DeinterlaceRate::kField;
  const std::uint64_t first = twice ? 2 * plan.first : plan.first;
  const std::uint64_t last = twice ? 2 * plan.last + 1 : plan.last;
  std::vector<std::string> names;
  for (std::uint64_t n = first; n <= last; ++n) names.push_back(FrameFileName(o.output, n));
  return names;
}

int InputDamage(const ConvertOptions& o, const AviFile& avi);

// The exit status and the closing lines once the frames are written.
int Finish(const ConvertOptions& o, const ConvertPlan& plan, const AviFile& avi,
           const NamedOutput& format, const LoopResult& r, FrameSink& sink, FrameHashes* hashes) {
  std::string error;
  // An output that could not be written is removed whole: the PNG frames written so far too.
  if (!r.sinkError.empty()) {
    RemoveRecordedOutputs();
    return Fail(plan.sink == SinkKind::kPng ? o.input : o.output, r.sinkError);
  }
  if (r.written == 0) return Fail(o.input, r.frameProblem);
  if (!sink.Finish(&error)) {
    RemoveRecordedOutputs();
    return Fail(o.output, error);
  }
  if (hashes != nullptr && !hashes->Finish(&error)) return Fail(o.framemd5, error);
  if (!o.common.quiet && o.output != "-") {
    std::string how;
    if (plan.scaled) {
      how = ", scaled from " + std::to_string(plan.streamWidth) + " x " +
            std::to_string(plan.streamHeight) + " with libswscale";
    } else if (plan.deinterlace != DeinterlaceRate::kNone) {
      how = plan.deinterlace == DeinterlaceRate::kField ? ", deinterlaced at the field rate"
                                                        : ", deinterlaced";
      if (plan.width != plan.streamWidth || plan.height != plan.streamHeight) {
        how += " and scaled from " + std::to_string(plan.streamWidth) + " x " +
               std::to_string(plan.streamHeight);
      }
    } else if (plan.width != plan.streamWidth || plan.height != plan.streamHeight) {
      how = ", shrunk by the codec";
    }
    if (HasFields(plan.fields) && plan.deinterlace == DeinterlaceRate::kNone) {
      how += std::string(", ") + FieldOrderText(plan.fields);
    }
    // Deinterlacing at the field rate makes a picture of each field.
    const std::uint64_t pictures =
        plan.deinterlace == DeinterlaceRate::kField ? 2 * r.written : r.written;
    // The pictures as stored: the encoder's coding, else the codec's format as it wrote them.
    std::string coding = sink.Coding();
    coding = coding.empty() ? format.name : coding + ", decoded as " + format.name;
    std::fprintf(stderr, "drkplay: wrote %s (%s, %d x %d%s) to %s\n",
                 CountText(pictures, "frame").c_str(), coding.c_str(), plan.width, plan.height,
                 how.c_str(), o.output.c_str());
  }
  if (!r.frameProblem.empty()) {
    return Fail(o.input,
                r.frameProblem + "; the " + CountText(r.written, "frame") +
                    (r.written == 1 ? " before it was written" : " before it were written"));
  }
  return InputDamage(o, avi);
}

// The exit status of a conversion that wrote what the input holds, by the input's damage.
int InputDamage(const ConvertOptions& o, const AviFile& avi) {
  // A file cut off while it was written plays to its last whole frame, as players play it.
  if (avi.truncated) {
    std::fprintf(stderr, "drkplay: %s: warning: %s (drkplay repair rebuilds its index)\n",
                 o.input.c_str(), avi.damage.c_str());
    return 0;
  }
  if (!avi.damage.empty()) return Fail(o.input, avi.damage);
  return 0;
}

}  // namespace

int CheckConvertOptions(const ConvertOptions& o) {
  ConvertPlan plan;
  return MakePlan(o, &plan);
}

int RunConvert(const ConvertOptions& o) {
  RouteFfmpegLog(o.common.verbose && !o.common.quiet);
  ConvertPlan plan;
  if (const int status = MakePlan(o, &plan)) return status;
  SetRegistry(o.common.registry);  // before the settings are read, here and by the codec
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  if (const int status = FitPlanToInput(o, avi, &plan)) return status;
  SettleFrameRate(o, &avi);
  if (plan.sink == SinkKind::kWav) {
    if (const int status = CheckOutputs(o.common, {o.input}, {o.output})) return status;
    if (const int status = WriteSoundOnly(avi, plan.first, plan.last, o.output, o.common.quiet)) {
      return status;
    }
    return InputDamage(o, avi);
  }
  FrameSurvey survey;
  if (const int status = SettleStreamFlags(o, avi, file.get(), &plan, &survey)) return status;
  Drkplay1Stream stream{};
  if (!VideoStreamOf(avi, plan.streamFlags, &stream, &error)) return Fail(o.input, error);
  SettleFields(o, survey, avi.fieldOrder, avi, file.get(), stream, &plan);
  if (const int status = SettleDeinterlace(o, &plan)) return status;
  std::vector<std::string> outputs = OutputNames(o, plan);
  if (!o.framemd5.empty()) outputs.push_back(o.framemd5);
  if (const int status = CheckOutputs(o.common, {o.input}, outputs)) return status;

  setenv("DRKPLAY_SCREEN_BITS", "24", 1);
  std::vector<std::unique_ptr<DecoderInstance>> decoders;
  decoders.push_back(std::make_unique<DecoderInstance>());
  DecoderInstance& d = *decoders.front();
  if (!d.Open(stream, &error)) return Fail(o.input, error);
  FirstFrame first;
  if (const int status = NegotiateFormat(o, &plan, avi, file.get(), &d, &first)) return status;
  if (const int status = OpenMoreDecoders(o, plan, &decoders)) return status;

  AudioFeed audio;
  if (const int status = SettleSound(o, plan, avi, &audio)) return status;
  std::unique_ptr<FrameHashes> hashes;
  if (!o.framemd5.empty()) hashes = std::make_unique<FrameHashes>(o.framemd5);
  SourceFacts source;
  if (CarriesProvenance(plan.sink) && !ReadSourceFacts(o.input, file.get(), &source, &error)) {
    return Fail(o.input, error);
  }
  std::unique_ptr<FrameSink> sink = MakeSink(o, plan, avi, d, &audio, hashes.get(), source);
  if (!sink->Open(&error)) return Fail(o.output, error);
  FrameLoopSettings loop;
  loop.avi = &avi;
  loop.file = file.get();
  loop.first = plan.first;
  loop.last = plan.last;
  loop.rowsInDecodeOrder = plan.rowsInDecodeOrder;
  loop.quiet = o.common.quiet;
  // Frames go to the sink at the output's size, or decoded (deinterlacing scales afterwards).
  const bool atOutputSize = plan.deinterlace == DeinterlaceRate::kNone;
  loop.blankBytes = CodecFrameBytes(*d.format, atOutputSize ? plan.width : plan.decodeWidth,
                                    atOutputSize ? plan.height : plan.decodeHeight);
  const LoopResult r = DecodeFrames(loop, decoders, first, *sink);
  const NamedOutput& format = *d.format;
  decoders.clear();  // each instance ends its sequence and closes
  return Finish(o, plan, avi, format, r, *sink, hashes.get());
}

}  // namespace drk::tool
