// SPDX-License-Identifier: BSD-2-Clause
// drkplay repair: writes a copy of a DRK1 AVI whose stream flags are set again, for files that a
// remuxer or editor has passed through (they rewrite the video format record with
// biXPelsPerMeter = 0), and marks a capture once: the orientation the user saw (--top-down,
// --mirror), the field order and display aspect (a vprp chunk). The copy carries the flags in the
// record's fields and in the stream block after its header, which the next remux keeps. A whole
// file whose record has the block already and whose vprp chunk stays is copied byte for byte apart
// from the flags; any other is written anew around every chunk that is whole, in their order,
// with fresh indexes and headers, the video's vprp chunk and dwStart; so is a file cut off while
// it was written (a movi list or RIFF-AVIX running past the end, no index, a partial last chunk),
// one whose indexes disagree with its movi lists, and one that has no index. A sound stream whose
// format record cannot be read is left out of such a copy, with a warning that names it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/avi.h"
#include "media/avi_frame_survey.h"
#include "media/avi_riff.h"
#include "media/bitmap_header.h"
#include "media/stream_flags.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"
#include "tools/drkplay/decoder.h"
#include "tools/drkplay/ffmpeg_log.h"
#include "tools/drkplay/field_measure.h"

namespace drk::tool {

using media::AviFile;
using media::AviFrame;
using media::AviStream;
using media::AviStreamOptions;
using media::AviWriter;
using media::AviWriterOptions;
using media::CheckStreamFlags;
using media::FilePtr;
using media::FlagsText;
using media::FourCCText;
using media::kFourCCDrk1;
using media::ParseStreamFlags;
using media::ReadAvi;
using media::ReadAviFrame;
using media::SameFourCC;
using media::StreamFlagsCheck;
using media::SurveyFrames;
namespace {

// The place of biXPelsPerMeter in a BITMAPINFOHEADER, and of the flags in the stream block after
// it.
constexpr std::uint64_t kXPelsPerMeterOffset = 24;
constexpr std::uint64_t kBlockFlagsOffset = 40 + 8;

// Copies `in` (of `size` bytes) to `path` with each patch's 32-bit value at its offset; the copy is
// an OutputFile, under its name only when complete.
struct Patch {
  std::uint64_t offset;
  std::uint32_t value;
};

// Room for the stream block: `bytes` inserted at `at`, taken from the JUNK chunk whose header is
// at `junk` (of `junkSize` bytes, at least the insertion's), so that nothing after it moves.
struct Insertion {
  std::uint64_t at = 0;
  std::vector<std::uint8_t> bytes;
  std::uint64_t junk = 0;
  std::uint32_t junkSize = 0;
};

// Writes bytes [from, to) of `in` into `out` with the patches that fall in them.
bool CopyRange(std::FILE* in, std::uint64_t from, std::uint64_t to,
               const std::vector<Patch>& patches, std::FILE* out, std::string* error) {
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  if (fseeko(in, static_cast<off_t>(from), SEEK_SET) != 0) {
    *error = std::string("cannot read the input again: ") + std::strerror(errno);
    return false;
  }
  for (std::uint64_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - at));
    if (std::fread(buffer.data(), 1, n, in) != n) {
      *error = "cannot read the input again: it changed while it was copied";
      return false;
    }
    for (const Patch& patch : patches) {
      for (std::uint64_t b = 0; b < 4; ++b) {
        const std::uint64_t p = patch.offset + b;
        if (p >= at && p < at + n) {
          buffer[p - at] = static_cast<std::uint8_t>(patch.value >> (8 * b));
        }
      }
    }
    if (std::fwrite(buffer.data(), 1, n, out) != n) {
      *error = media::WriteFailure();
      return false;
    }
    at += n;
  }
  return true;
}

// Copies `in` (of `size` bytes) to `path` with each patch's 32-bit value at its offset (offsets
// of the input) and, given one, the insertion; the copy is an OutputFile, under its name only
// when complete.
bool CopyWithPatches(std::FILE* in, std::uint64_t size, const std::vector<Patch>& patches,
                     const Insertion* insertion, const std::string& path, std::string* error) {
  media::OutputFile out;
  if (!out.Open(path, error)) return false;
  std::FILE* o = out.Stream();
  if (insertion == nullptr) {
    if (!CopyRange(in, 0, size, patches, o, error)) return false;
    return out.Commit(error);
  }
  const Insertion& i = *insertion;
  const std::uint32_t left = i.junkSize - static_cast<std::uint32_t>(i.bytes.size());
  std::uint8_t junk[8] = {'J', 'U', 'N', 'K'};
  media::riff::Put32(junk + 4, left);
  const std::uint64_t junkEnd = i.junk + 8 + i.junkSize;
  if (!CopyRange(in, 0, i.at, patches, o, error)) return false;
  if (std::fwrite(i.bytes.data(), 1, i.bytes.size(), o) != i.bytes.size() ||
      !CopyRange(in, i.at, i.junk, patches, o, error) || std::fwrite(junk, 1, 8, o) != 8 ||
      !CopyRange(in, i.junk + 8, i.junk + 8 + left, patches, o, error) ||
      !CopyRange(in, junkEnd, size, patches, o, error)) {
    if (error->empty()) *error = media::WriteFailure();
    return false;
  }
  return out.Commit(error);
}

// Where the stream block can go into a copy of a whole file without moving anything but what lies
// between the format record and a JUNK chunk right after it (ffmpeg reserves one there): the
// insertion, or false when the strf chunk is not followed by a JUNK chunk with room for it.
bool RoomForBlock(const AviFile& avi, std::FILE* in, const std::vector<std::uint8_t>& block,
                  Insertion* insertion) {
  std::uint8_t head[8];
  if (avi.formatOffset < 8 || !media::riff::ReadAt(in, avi.formatOffset - 8, head, 8)) {
    return false;
  }
  const std::uint32_t strfSize = media::riff::Le32(head + 4);
  if (strfSize < media::kBitmapHeaderBytes) return false;
  const std::uint64_t next = avi.formatOffset + strfSize + (strfSize & 1);
  std::uint8_t junk[8];
  if (!media::riff::ReadAt(in, next, junk, 8) || std::memcmp(junk, "JUNK", 4) != 0) return false;
  const std::uint32_t junkSize = media::riff::Le32(junk + 4);
  if (junkSize < block.size() || next + 8 + junkSize > avi.fileSize) return false;
  insertion->at = avi.formatOffset + media::kBitmapHeaderBytes;
  insertion->bytes = block;
  insertion->junk = next;
  insertion->junkSize = junkSize;
  return true;
}

// The chunk ids' two letters of a stream beside the video, by its type.
void ChunkTypeFor(const AviStream& stream, AviStreamOptions* options) {
  const std::uint32_t t = stream.stream.type;
  const char* type = t == media::riff::kVids ? "dc" : t == media::riff::kAuds ? "wb" : "tx";
  options->chunkType[0] = type[0];
  options->chunkType[1] = type[1];
}

// Why a stream beside the video cannot be carried into a rebuilt copy; empty when it can. A sound
// stream whose format record cannot be read would be a track no player can open, and a format
// record longer than the reader keeps would be cut short.
std::string CannotKeep(const AviStream& stream) {
  const std::string what =
      "stream " + std::to_string(stream.number) +
      (stream.name.empty() ? "" : " (\"" + media::PrintableName(stream.name) + "\")") +
      " is not kept: its ";
  if (stream.formatBytes > stream.format.size()) {
    return what + "format record of " + std::to_string(stream.formatBytes) +
           " bytes is longer than repair carries (" + std::to_string(stream.format.size()) + ")";
  }
  if (stream.stream.type == media::riff::kAuds && !stream.audio) {
    return what + "sound format record is " + std::to_string(stream.format.size()) +
           " bytes long, shorter than a WAVEFORMATEX";
  }
  return {};
}

// Writes `avi`'s whole chunks anew into `path`: the video's format record, vprp chunk and dwStart
// as `avi` holds them, every other stream that can be kept with its
// headers as stored, the chunks in the order the file holds them; `kept` counts each stream's
// chunks written (the video's first), `dropped` says which streams were left out and why.
bool Rebuild(const AviFile& avi, std::FILE* in, const std::string& path,
             std::vector<std::uint64_t>* kept, std::vector<std::string>* dropped,
             std::string* error) {
  AviWriterOptions options;
  options.format = avi.format;
  options.handler = avi.handler;
  options.scale = std::max<std::uint32_t>(avi.scale, 1);
  options.rate = avi.rate != 0 ? avi.rate : media::kDefaultFrameRate;
  options.start = avi.start;
  options.videoProperties = avi.videoProperties;
  options.compressed = true;
  options.riffLimit = RiffLimit();
  // The writer's stream of each of avi.streams: 1, 2, ... for those kept, 0 for the others.
  std::vector<std::size_t> written(avi.streams.size(), 0);
  for (std::size_t s = 0; s < avi.streams.size(); ++s) {
    const AviStream& stream = avi.streams[s];
    const std::string why = CannotKeep(stream);
    if (!why.empty()) {
      dropped->push_back(why);
      continue;
    }
    AviStreamOptions o;
    o.header = stream.header;
    o.format = stream.format;
    o.name = stream.name.substr(0, 255);  // what a strn chunk the writer writes holds
    ChunkTypeFor(stream, &o);
    options.streams.push_back(std::move(o));
    written[s] = options.streams.size();
  }
  // Every chunk by its place in the file: the video as stream 0, the others from 1.
  struct Place {
    std::uint64_t offset;
    std::size_t stream;
    const AviFrame* chunk;
    const media::StreamHeader* header;
  };
  std::vector<Place> places;
  for (const AviFrame& frame : avi.frames) places.push_back({frame.offset, 0, &frame, nullptr});
  for (std::size_t s = 0; s < avi.streams.size(); ++s) {
    if (written[s] == 0) continue;
    for (const AviFrame& chunk : avi.streams[s].chunks) {
      places.push_back({chunk.offset, written[s], &chunk, &avi.streams[s].stream});
    }
  }
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.offset < b.offset; });
  AviWriter writer;
  if (!writer.Open(path, options, error)) return false;
  kept->assign(1 + options.streams.size(), 0);
  std::vector<std::uint8_t> data;
  for (const Place& place : places) {
    if (!ReadAviFrame(in, *place.chunk, &data)) {
      *error = "cannot read the input again";
      return false;
    }
    bool ok = true;
    if (place.stream == 0) {
      ok = writer.WriteFrame(data.data(), data.size(), place.chunk->keyFrame, error);
    } else {
      const media::StreamHeader& h = *place.header;
      const std::uint64_t units = h.sampleSize != 0 ? data.size() / h.sampleSize : 1;
      ok =
          writer.WriteChunk(static_cast<int>(place.stream), data.data(), data.size(), units, error);
    }
    if (!ok) return false;
    ++(*kept)[place.stream];
  }
  return writer.Finish(error);
}

// "12 of 15 frames and 40 sound chunks" for the summary of a rebuilt file.
std::string KeptText(const AviFile& avi, const std::vector<std::uint64_t>& kept) {
  const std::uint64_t announced = std::max<std::uint64_t>(avi.announcedFrames, kept[0]);
  std::string text = std::to_string(kept[0]) + " of " + std::to_string(announced) +
                     (announced == 1 ? " frame" : " frames");
  std::uint64_t others = 0;
  for (std::size_t s = 1; s < kept.size(); ++s) others += kept[s];
  if (others > 0) {
    text += " and " + std::to_string(others) + (others == 1 ? " chunk" : " chunks") +
            " of the other streams";
  }
  return text;
}

// The stream flags `o` sets on top of `flags`: the orientation the user saw in a frame.
std::uint32_t WithOrientation(const RepairOptions& o, std::uint32_t flags) {
  if (o.topDown) flags |= DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER;
  if (o.bottomUp) flags &= ~DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER;
  if (o.mirror) flags |= DRKPLAY1_STREAM_MIRROR;
  if (o.noMirror) flags &= ~DRKPLAY1_STREAM_MIRROR;
  return flags;
}

// The vprp chunk of the copy: the file's, or one with the field order and display aspect given
// (what is not given kept from the file's chunk, the fields of split-field frames, or the
// capture size's standard aspect). Empty when the file has none and nothing is given.
std::vector<std::uint8_t> PropertiesFor(const RepairOptions& o, const AviFile& avi,
                                        media::FieldOrder order, media::Ratio display) {
  const bool ordered = order != media::FieldOrder::kUnknown;
  if (!ordered && o.aspect.empty()) return avi.videoProperties;
  const int width = avi.header.width;
  const int height = std::abs(avi.header.height);
  if (!ordered) order = avi.fieldOrder;
  if (o.aspect.empty()) {
    display = avi.displayAspect;
    if (display.num == 0) {
      const media::Ratio pixel = media::DefaultPixelAspect(width, height);
      display = media::Reduced(static_cast<std::int64_t>(pixel.num) * width,
                               static_cast<std::int64_t>(pixel.den) * height);
    }
  }
  const std::uint32_t scale = std::max<std::uint32_t>(avi.scale, 1);
  const std::uint32_t rate = avi.rate != 0 ? avi.rate : media::kDefaultFrameRate;
  return media::VideoPropertiesWithOrder(width, height, rate, scale,
                                         media::PixelAspectFor(display, width, height), order);
}

// Said when a remuxer lost the flags and nothing tells how the picture was stored.
std::string OrientationAdvice(const RepairOptions& o) {
  return "how the capture was stored (top row first, mirrored) cannot be told from the frames, "
         "so the copy takes it as stored bottom row first, not mirrored; look at its first "
         "frame (drkplay convert " +
         o.output +
         " --frames 0-0 -o frame0.png): if it shows upside down, repair again with --top-down; "
         "if left and right are swapped, with --mirror";
}

}  // namespace

int RunRepair(const RepairOptions& o) {
  RouteFfmpegLog(o.common.verbose && !o.common.quiet);  // FFmpeg's lines only with -v
  std::uint32_t flags = 0;
  const bool given = !o.streamFlags.empty();
  if (given && !ParseStreamFlags(o.streamFlags, &flags)) {
    return UsageFail("--stream-flags \"" + o.streamFlags + "\" is not a hexadecimal number");
  }
  media::FieldOrder order = media::FieldOrder::kUnknown;
  if (!o.fieldOrder.empty() && !media::ParseFieldOrder(o.fieldOrder, &order)) {
    return UsageFail("--field-order \"" + o.fieldOrder + "\" is not tff, bff or progressive");
  }
  media::Ratio display{0, 0};
  if (!o.aspect.empty() && !media::ParseDisplayAspect(o.aspect, &display)) {
    return UsageFail("--aspect \"" + o.aspect + "\" is not W:H or a decimal ratio");
  }
  if (!EndsWith(o.output, ".avi")) return UsageFail("repair writes an .avi file, not " + o.output);
  if (const int status = CheckOutputs(o.common, {o.input}, {o.output})) return status;
  AviFile avi;
  FilePtr file;
  std::string error;
  if (!ReadAvi(o.input, &avi, &file, &error)) return Fail(o.input, error);
  if (!SameFourCC(avi.header.compression, kFourCCDrk1)) {
    return Fail(o.input, "the video is " + FourCCText(avi.header.compression) +
                             "; repair sets the stream flags of DRK1 video");
  }
  const media::RecordSettings record = media::RecordSettingsOf(avi.format);
  const std::uint32_t before = record.flags;
  const bool oriented = o.topDown || o.bottomUp || o.mirror || o.noMirror;
  std::string note;
  const media::FrameSurvey survey = SurveyFrames(avi, file.get());
  if (!given) {
    const StreamFlagsCheck check = CheckStreamFlags(before, survey);
    flags = WithOrientation(o, check.framesCallFor);
    if (!check.contradiction.empty()) {
      note = "; " + check.contradiction;
      // The bits are unknown only where the frames show that the flags were lost and neither
      // the stream block nor the user tells them.
      if (!oriented && !record.hasBlock) {
        std::fprintf(stderr, "drkplay: %s: warning: %s\n", o.input.c_str(),
                     OrientationAdvice(o).c_str());
      }
    }
  }
  // The copy carries the flags in the format record's fields and in the stream block after its
  // header, so that they survive the next remux. A file whose record already has the block and
  // whose vprp chunk stays is copied byte for byte with the flags set in both places; any other is
  // written anew around its chunks (a record that grows moves everything after it), and so is a
  // file without a usable index (cut off, or its index lost or broken).
  const bool damaged =
      avi.truncated || avi.indexBroken || avi.indexSource == media::AviIndexSource::kScan;
  AviFile target = avi;
  target.format = media::WithStreamBlock(avi.format, flags, record.chromaMode);
  // Whole frames of an interlaced analogue size whose order nothing states are measured with idet,
  // as convert measures them, and a clear verdict goes into the vprp chunk. A file that would be
  // copied byte for byte is written anew for it only when every stream can be kept.
  const int height = std::abs(avi.header.height);
  const bool patchable = !damaged && PropertiesFor(o, avi, order, display) == avi.videoProperties;
  const bool keepsAll = std::all_of(avi.streams.begin(), avi.streams.end(),
                                    [](const AviStream& s) { return CannotKeep(s).empty(); });
  FieldMeasure measure;
  if (o.fieldOrder.empty() && avi.fieldOrder == media::FieldOrder::kUnknown &&
      MeasuresFields(height) && (!patchable || keepsAll) &&
      media::SplitFieldsOf(survey, flags, avi.header.width, height).order ==
          media::FieldOrder::kUnknown) {
    Drkplay1Stream stream{};
    if (VideoStreamOf(target, std::nullopt, &stream)) {
      measure = MeasureFieldOrder(avi, file.get(), stream);
      order = measure.order;
    }
  }
  const std::vector<std::uint8_t> properties = PropertiesFor(o, avi, order, display);
  std::uint8_t block[DRKPLAY1_STREAM_BLOCK_SIZE];
  drkplay1_stream_block(flags, record.chromaMode, block, sizeof block);
  Insertion insertion;
  const bool room = !record.hasBlock && !damaged &&
                    RoomForBlock(avi, file.get(), {block, block + sizeof block}, &insertion);
  // A whole file without room for the block keeps its record's size: only the flags field is set.
  const bool rebuild = damaged || properties != avi.videoProperties;
  if (!rebuild && !record.hasBlock && !room) {
    note +=
        "; the format record has no room for the stream block, so a remux will lose the "
        "flags again (a copy made with --field-order or --aspect is written anew with it)";
  }
  if (rebuild && avi.frames.empty()) {
    return Fail(o.input, avi.damage.empty() ? "the video stream has no frames" : avi.damage);
  }
  target.videoProperties = properties;
  std::vector<std::uint64_t> kept;
  std::vector<std::string> dropped;
  std::vector<Patch> patches = {{avi.formatOffset + kXPelsPerMeterOffset, flags}};
  if (record.hasBlock) patches.push_back({avi.formatOffset + kBlockFlagsOffset, flags});
  if (room) {
    // The strf chunk and the record grow by the block.
    std::uint8_t head[4];
    media::riff::ReadAt(file.get(), avi.formatOffset - 4, head, 4);
    patches.push_back({avi.formatOffset - 4, media::riff::Le32(head) + DRKPLAY1_STREAM_BLOCK_SIZE});
    patches.push_back(
        {avi.formatOffset, media::riff::Le32(avi.format.data()) + DRKPLAY1_STREAM_BLOCK_SIZE});
  }
  if (rebuild ? !Rebuild(target, file.get(), o.output, &kept, &dropped, &error)
              : !CopyWithPatches(file.get(), avi.fileSize, patches, room ? &insertion : nullptr,
                                 o.output, &error)) {
    return Fail(o.output, error);
  }
  // A stream left out is lost from the copy: said even with -q.
  for (const std::string& why : dropped) {
    std::fprintf(stderr, "drkplay: %s: warning: %s\n", o.input.c_str(), why.c_str());
  }
  if (!o.common.quiet) {
    if (damaged) {
      if (!avi.damage.empty()) {
        std::fprintf(stderr, "drkplay: %s: %s\n", o.input.c_str(), avi.damage.c_str());
      }
      note += "; the index rebuilt around the whole chunks: kept " + KeptText(avi, kept);
    } else if (rebuild) {
      note += "; written anew with the vprp chunk: kept " + KeptText(avi, kept);
    }
    std::fprintf(stderr, "drkplay: wrote %s with the stream flags %s (they were %s)%s\n",
                 o.output.c_str(), FlagsText(flags).c_str(), FlagsText(before).c_str(),
                 note.c_str());
    if (measure.order != media::FieldOrder::kUnknown) {
      std::fprintf(stderr,
                   "drkplay: %s: the field order measured by idet, %s, is recorded in the copy "
                   "(vprp)\n",
                   o.output.c_str(), measure.Evidence().c_str());
    }
  }
  return 0;
}

}  // namespace drk::tool
