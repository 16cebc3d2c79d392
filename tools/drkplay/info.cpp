// SPDX-License-Identifier: BSD-2-Clause
// drkplay info: a description of a capture's streams (the video's format, size, rate, DRK1 stream
// flags, frame modes, data rate and index; each audio stream's format, channels, sample rate, bits
// and duration; any other stream's type), printed as text or JSON.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/avi.h"
#include "media/avi_frame_survey.h"
#include "media/bitmap_header.h"
#include "media/stream_flags.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/field_measure.h"
#include "tools/drkplay/report.h"

namespace drk::tool {

using media::AviFile;
using media::AviFrame;
using media::AviIndexSource;
using media::AviStream;
using media::BitmapHeader;
using media::CheckStreamFlags;
using media::FieldOrder;
using media::FieldOrderText;
using media::FilePtr;
using media::FourCCText;
using media::FrameSurvey;
using media::Interlaced;
using media::kFourCCDrk1;
using media::kUninferableFlags;
using media::kWaveFormatExtensible;
using media::ReadAvi;
using media::SameFourCC;
using media::SplitFields;
using media::SplitFieldsOf;
using media::StreamFlagsCheck;
using media::SurveyFrames;
using media::WaveFormat;
using media::WaveFormatName;
namespace {

// What a frame of a mode holds, as the codec reads the survey's first header of that mode.
const char* ModeName(const FrameSurvey& survey, const media::ModeKey& key) {
  Drkplay1Stream stream{};
  stream.fourcc = media::kFourCCDrk1;
  Drkplay1FrameInfo info{};
  const auto head = survey.heads.find(key);
  if (head == survey.heads.end() ||
      drkplay1_frame_inspect(&stream, head->second.data(), head->second.size(), &info) !=
          DRKPLAY1_OK) {
    return "";
  }
  switch (info.payload) {
    case DRKPLAY1_PAYLOAD_NONE:
      return "not decoded";
    case DRKPLAY1_PAYLOAD_PACKED411:
      return "packed 4:1:1";
    case DRKPLAY1_PAYLOAD_UNCODED:
      return "YUY2";
    case DRKPLAY1_PAYLOAD_CODED:
      switch (info.precision) {
        case 5:
          return "coded, precision 5";
        case 6:
          return "coded, precision 6";
        case 7:
          return "coded, precision 7";
        default:
          return "coded, no decode tables";
      }
    default:
      return "";
  }
}

// The video's compression as people name it: BI_RGB and BI_BITFIELDS in words, FourCCs as they
// stand.
std::string CompressionName(std::uint32_t compression) {
  // 0 and 3 are small numbers, not four characters, so they are picked out before FourCCText gets
  // the value.
  if (compression == 0) return "uncompressed RGB";
  if (compression == 3) return "RGB with bit fields";
  return FourCCText(compression);
}

// The DRK1 stream flags of the video format record, each named.
struct StreamFlags {
  std::uint32_t value = 0;
  bool coded = false;
  bool buffer = false;
  bool mirror = false;
  bool decodeOrder = false;
  bool grey = false;
  bool fromBlock = false;      // read from the stream block: a remuxer rewrote the record's fields
  std::uint32_t inferred = 0;  // what the frames call for
  std::string contradiction;   // how the frames contradict the flags, empty when they agree
};

struct VideoDescription {
  std::string path;
  BitmapHeader header;
  bool drk1 = false;
  double fps = 0;
  std::uint32_t rate = 0;
  std::uint32_t scale = 0;
  std::uint64_t frames = 0;
  std::uint64_t announcedFrames = 0;
  double seconds = 0;
  StreamFlags flags;
  FrameSurvey survey;  // DRK1 only
  SplitFields fields;  // what the split-field frames say, with the codec's Split3D setting
  FieldOrder storedFields = FieldOrder::kUnknown;  // the order the vprp chunk states
  bool stacked = false;
  double bitsPerSecond = 0;
  std::uint64_t averageBytes = 0;
  std::uint64_t largestBytes = 0;
  const char* index = "";
  bool openDml = false;
  std::string damage;
  const std::vector<AviStream>* streams = nullptr;  // the other streams
  // The display aspect, from the vprp chunk or the capture size, and the pixels' shape.
  media::Ratio display;
  media::Ratio pixel;
  bool aspectFromVprp = false;
  // Whole frames of an interlaced analogue size: what idet measures of their fields.
  FieldMeasure measure;
};

// The format of an audio stream: its name with the tag, and the sub-format of an extensible one.
std::string AudioFormatText(const WaveFormat& w) {
  // Room to spare: tag 1 becomes "0x0001", 7 bytes with the terminator, and even a full 32-bit
  // number would need 11.
  char tag[16];
  std::snprintf(tag, sizeof tag, "0x%04X", w.formatTag);
  std::string text = WaveFormatName(w.formatTag) + " (" + tag + ")";
  if (w.formatTag == kWaveFormatExtensible) text += " of " + WaveFormatName(w.subFormat);
  return text;
}

VideoDescription Describe(const std::string& path, const AviFile& avi, std::FILE* file) {
  VideoDescription d;
  d.path = path;
  d.header = avi.header;
  d.drk1 = SameFourCC(avi.header.compression, kFourCCDrk1);
  std::uint64_t bytes = 0;
  for (const AviFrame& frame : avi.frames) {
    bytes += frame.size;
    d.largestBytes = std::max<std::uint64_t>(d.largestBytes, frame.size);
  }
  if (d.drk1) d.survey = SurveyFrames(avi, file);
  d.fps = avi.FramesPerSecond();
  d.rate = avi.rate;
  d.scale = avi.scale;
  d.frames = avi.frames.size();
  d.announcedFrames = avi.announcedFrames;
  d.seconds = d.fps > 0 ? static_cast<double>(d.frames) / d.fps : 0;
  d.bitsPerSecond = d.seconds > 0 ? 8.0 * static_cast<double>(bytes) / d.seconds : 0;
  d.averageBytes = d.frames == 0 ? 0 : bytes / d.frames;
  if (d.drk1) {
    StreamFlags& f = d.flags;
    const media::RecordSettings record = media::RecordSettingsOf(avi.format);
    f.value = record.flags;
    f.fromBlock = record.fromBlock;
    f.coded = (f.value & DRKPLAY1_STREAM_CODED_FRAMES) != 0;
    f.buffer = (f.value & DRKPLAY1_STREAM_4_1_1_BUFFER) != 0;
    f.mirror = (f.value & DRKPLAY1_STREAM_MIRROR) != 0;
    f.decodeOrder = (f.value & DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER) != 0;
    // The chroma mode's two bits: 1 is grey.
    f.grey = (record.chromaMode & 3) == 1;
    const StreamFlagsCheck check = CheckStreamFlags(f.value, d.survey);
    f.inferred = check.framesCallFor;
    f.contradiction = check.contradiction;
    Drkplay1Settings settings{};
    drkplay1_settings(&settings);
    d.stacked = settings.split_3d != 0;
    d.fields = SplitFieldsOf(d.survey, f.value, avi.header.width, std::abs(avi.header.height));
  }
  d.storedFields = avi.fieldOrder;
  d.index = avi.indexSource == AviIndexSource::kOpenDml ? "OpenDML"
            : avi.indexSource == AviIndexSource::kIdx1  ? "idx1"
                                                        : "rebuilt by scanning movi";
  d.openDml = avi.openDml;
  d.damage = avi.damage;
  d.streams = &avi.streams;
  if (d.fields.order == media::FieldOrder::kUnknown && !Interlaced(d.storedFields) &&
      MeasuresFields(std::abs(avi.header.height))) {
    Drkplay1Stream stream{};
    if (VideoStreamOf(avi, std::nullopt, &stream)) d.measure = MeasureFieldOrder(avi, file, stream);
  }
  d.display = StreamDisplayAspect(avi);
  d.pixel = media::PixelAspectFor(d.display, avi.header.width, std::abs(avi.header.height));
  d.aspectFromVprp = avi.displayAspect.num != 0 && avi.displayAspect.den != 0;
  return d;
}

std::string RatioText(media::Ratio r) {
  return std::to_string(r.num) + ":" + std::to_string(r.den);
}

nlohmann::ordered_json DescriptionJson(const VideoDescription& d) {
  using nlohmann::ordered_json;
  ordered_json out;
  out["file"] = d.path;
  out["fourcc"] = FourCCText(d.header.compression);
  out["width"] = d.header.width;
  out["height"] = d.header.height;
  out["compression"] = CompressionName(d.header.compression);
  out["topDown"] = d.header.height < 0;
  out["bitCount"] = d.header.bitCount;
  out["frameRate"] = d.fps;
  out["rate"] = d.rate;
  out["scale"] = d.scale;
  out["frames"] = d.frames;
  out["announcedFrames"] = d.announcedFrames;
  out["durationSeconds"] = d.seconds;
  out["displayAspect"] = RatioText(d.display);
  out["pixelAspect"] = RatioText(d.pixel);
  out["aspectFrom"] = d.aspectFromVprp ? "vprp" : "size";
  if (d.drk1) {
    out["streamFlags"] = {{"value", d.flags.value},
                          {"codedFrames", d.flags.coded},
                          {"packedBuffer", d.flags.buffer},
                          {"mirror", d.flags.mirror},
                          {"rowsInDecodeOrder", d.flags.decodeOrder},
                          {"chromaDisabled", d.flags.grey},
                          {"inferredValue", d.flags.inferred},
                          {"contradicted", !d.flags.contradiction.empty()}};
  } else {
    out["streamFlags"] = nullptr;
  }
  ordered_json modes = ordered_json::array();
  for (const auto& [key, count] : d.survey.modes) {
    modes.push_back({{"mode", key.mode},
                     {"name", ModeName(d.survey, key)},
                     {"splitFields", key.split},
                     {"count", count}});
  }
  out["frameModes"] = modes;
  // The field order convert tags: tff, bff, stacked, or unknown without split fields.
  // Or, without split fields, the order the vprp chunk states, else the order idet measures
  // clearly (fieldOrderMeasured).
  media::FieldOrder order = d.fields.order;
  if (order == FieldOrder::kUnknown)
    order = Interlaced(d.storedFields) ? d.storedFields : d.measure.order;
  out["fieldOrder"] = media::FieldOrderName(order);
  out["fieldOrderMeasured"] = d.fields.order == FieldOrder::kUnknown &&
                              !Interlaced(d.storedFields) &&
                              d.measure.order != FieldOrder::kUnknown;
  if (d.measure.measured) {
    out["idet"] = {{"frames", d.measure.frames},
                   {"tff", d.measure.tff},
                   {"bff", d.measure.bff},
                   {"progressive", d.measure.progressive}};
  }
  out["unreadableFrameHeaders"] = d.survey.unreadable;
  out["dataRateBitsPerSecond"] = static_cast<std::uint64_t>(d.bitsPerSecond + 0.5);
  out["averageFrameBytes"] = d.averageBytes;
  out["largestFrameBytes"] = d.largestBytes;
  out["index"] = d.index;
  out["openDml"] = d.openDml;
  ordered_json audio = ordered_json::array();
  ordered_json others = ordered_json::array();
  for (const AviStream& s : *d.streams) {
    ordered_json entry;
    entry["stream"] = s.number;
    if (s.audio) {
      entry["formatTag"] = s.wave.formatTag;
      entry["format"] = WaveFormatName(s.wave.formatTag);
      if (s.wave.formatTag == kWaveFormatExtensible) {
        entry["subFormat"] = WaveFormatName(s.wave.subFormat);
      }
      entry["channels"] = s.wave.channels;
      entry["sampleRate"] = s.wave.samplesPerSec;
      entry["bitsPerSample"] = s.wave.bitsPerSample;
      entry["durationSeconds"] = s.Seconds();
    } else {
      entry["type"] = FourCCText(s.stream.type);
    }
    entry["chunks"] = s.chunks.size();
    entry["bytes"] = s.Bytes();
    entry["name"] = s.name.empty() ? ordered_json(nullptr) : ordered_json(s.name);
    (s.audio ? audio : others).push_back(entry);
  }
  out["audio"] = audio;
  out["otherStreams"] = others;
  out["damage"] = d.damage.empty() ? ordered_json(nullptr) : ordered_json(d.damage);
  return out;
}

void PrintJson(const VideoDescription& d) {
  using nlohmann::ordered_json;
  // Names that are not UTF-8 are printed with replacement characters rather than refused.
  std::printf(
      "%s\n",
      DescriptionJson(d).dump(1, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

// The row-order bit (0x40) in words. It steers coded frames only, so it is named for them, and
// for a stream without coded frames (4:1:1 or YUY2 payloads) only when it is set.
std::string RowOrderText(const StreamFlags& f, const FrameSurvey& survey) {
  // The frames decide when the survey found modes; the stream's own flag is believed only when it
  // found none. A stream flagged as coded whose frames are all YUY2 therefore counts as not coded.
  const bool anyCoded = survey.coded != 0 || (survey.modes.empty() && f.coded);
  if (!anyCoded && !f.decodeOrder) return "";
  std::string text = f.decodeOrder ? "; coded frames' rows in decode order (top-down)"
                                   : "; coded frames' first row written last (bottom-up)";
  // Past the early return, no coded frames means the bit is set, so the text says that it has no
  // effect.
  if (!anyCoded) text += ", but no frame is coded";
  return text;
}

void PrintText(const VideoDescription& d) {
  const BitmapHeader& h = d.header;
  std::printf("File:          %s\n", d.path.c_str());
  std::printf("Video:         %s, %d x %d%s, %d bits, %.6g frames/s (%u/%u), %llu frames, %.2f s\n",
              CompressionName(h.compression).c_str(), h.width, h.height < 0 ? -h.height : h.height,
              h.height < 0 ? " (top-down)" : "", h.bitCount, d.fps, d.rate, d.scale,
              static_cast<unsigned long long>(d.frames), d.seconds);
  if (d.drk1) {
    const StreamFlags& f = d.flags;
    std::printf("Stream flags:  0x%08X: %s; %s%s; %s%s%s\n", f.value,
                f.coded ? "coded frames" : "no coded frames",
                f.mirror ? "mirrored" : "not mirrored", RowOrderText(f, d.survey).c_str(),
                f.grey ? "chroma disabled" : "chroma enabled", f.buffer ? "; 4:1:1 buffer" : "",
                f.fromBlock ? " (from the stream block after the format record's header)" : "");
    std::printf("Frame modes:  ");
    for (const auto& [key, count] : d.survey.modes) {
      std::printf(" mode %u (%s%s): %llu;", key.mode, ModeName(d.survey, key),
                  key.split ? ", two fields" : "", static_cast<unsigned long long>(count));
    }
    if (d.survey.unreadable) {
      std::printf(" without a header: %llu;", static_cast<unsigned long long>(d.survey.unreadable));
    }
    std::printf("\n");
    if (d.fields.order != media::FieldOrder::kUnknown) {
      std::printf("Fields:        %s%s%s\n", FieldOrderText(d.fields.order),
                  d.stacked ? "" : " (field 1 first in time, Split3D off)",
                  d.fields.Disagree() ? "; the coded and the packed 4:1:1 frames disagree" : "");
    } else if (Interlaced(d.storedFields)) {
      std::printf("Fields:        %s (as the vprp chunk says)\n", FieldOrderText(d.storedFields));
    }
  }
  if (d.fields.order == media::FieldOrder::kUnknown && !Interlaced(d.storedFields) &&
      d.measure.measured) {
    // The frames have no split fields: what idet measures, tagged by convert when it is clear.
    std::printf("Fields:        %s (measured by idet: %s)\n",
                d.measure.order != media::FieldOrder::kUnknown ? FieldOrderText(d.measure.order)
                                                               : "not known",
                d.measure.Evidence().c_str());
  }
  std::printf("Aspect:        display %s, pixels %s (%s)\n", RatioText(d.display).c_str(),
              RatioText(d.pixel).c_str(),
              d.aspectFromVprp ? "from the vprp chunk" : "of the capture size");
  std::printf("Data rate:     %.1f kbit/s (average frame %llu bytes, largest %llu bytes)\n",
              d.bitsPerSecond / 1000, static_cast<unsigned long long>(d.averageBytes),
              static_cast<unsigned long long>(d.largestBytes));
  for (const AviStream& s : *d.streams) {
    const std::string name = s.name.empty() ? "" : " \"" + media::PrintableName(s.name) + "\"";
    if (s.audio) {
      const WaveFormat& w = s.wave;
      std::printf("Audio:         stream %d%s, %s, %u channel%s, %u Hz, %u bits, %.2f s\n",
                  s.number, name.c_str(), AudioFormatText(w).c_str(), w.channels,
                  w.channels == 1 ? "" : "s", w.samplesPerSec, w.bitsPerSample, s.Seconds());
    } else {
      std::printf("Stream %-2d      %s%s, %llu chunks (not decoded or carried)\n", s.number,
                  FourCCText(s.stream.type).c_str(), name.c_str(),
                  static_cast<unsigned long long>(s.chunks.size()));
    }
  }
  std::printf("Index:         %s%s\n", d.index, d.openDml ? " (OpenDML file)" : "");
}

}  // namespace

nlohmann::ordered_json InfoJson(const std::string& path, const AviFile& avi, std::FILE* file) {
  return DescriptionJson(Describe(path, avi, file));
}

int RunInfo(const InfoOptions& options) {
  RouteFfmpegLog(false);  // idet's summary of the fields measured is drkplay's to say
  SetRegistry(options.common.registry);
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(options.input, &avi, &file, &error)) return Fail(options.input, error);
  const VideoDescription description = Describe(options.input, avi, file.get());
  if (!description.flags.contradiction.empty()) {
    std::fprintf(stderr,
                 "drkplay: %s: warning: %s (drkplay repair writes a copy with them; convert "
                 "decodes with them); %s\n",
                 options.input.c_str(), description.flags.contradiction.c_str(), kUninferableFlags);
  }
  if (options.json) {
    PrintJson(description);
  } else {
    PrintText(description);
  }
  // A file cut off while it was written is described as players play it, to its last whole frame
  // (one cut off before its first is no video).
  if (avi.truncated && !avi.frames.empty()) {
    std::fprintf(stderr, "drkplay: %s: warning: %s (drkplay repair rebuilds its index)\n",
                 options.input.c_str(), avi.damage.c_str());
    return 0;
  }
  if (!avi.damage.empty()) return Fail(options.input, avi.damage);
  return 0;
}

}  // namespace drk::tool
