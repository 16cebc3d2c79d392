// drkplay repair: writes a copy of a DRK1 AVI whose stream flags are set again, for files that a
// remuxer or editor has passed through (they rewrite the video format record with
// biXPelsPerMeter = 0). The copy of a whole file is the file byte for byte, every stream and chunk
// kept, apart from the four bytes of biXPelsPerMeter in the video format record. A file cut off
// while it was written (a movi list or RIFF-AVIX running past the end, no index, a partial last
// chunk), or one whose indexes disagree with its movi lists, is written anew around every chunk
// that is whole, in their order, with fresh indexes and headers, the video's vprp chunk and dwStart
// as they were; so is a file that has no index. A sound stream whose format record cannot be read
// is left out of such a copy, with a warning that names it.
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
using media::kUninferableFlags;
using media::ParseStreamFlags;
using media::ReadAvi;
using media::ReadAviFrame;
using media::SameFourCC;
using media::StreamFlagsCheck;
using media::SurveyFrames;
namespace {

// The place of biXPelsPerMeter in a BITMAPINFOHEADER.
constexpr std::uint64_t kXPelsPerMeterOffset = 24;

// Copies `in` (of `size` bytes) to `path` with `flags` at `flagsOffset`; the copy is an
// OutputFile, under its name only when complete.
bool CopyWithFlags(std::FILE* in, std::uint64_t size, std::uint64_t flagsOffset,
                   std::uint32_t flags, const std::string& path, std::string* error) {
  media::OutputFile out;
  if (!out.Open(path, error)) return false;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  if (std::fseek(in, 0, SEEK_SET) != 0) {
    *error = std::string("cannot read the input again: ") + std::strerror(errno);
    return false;
  }
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    if (std::fread(buffer.data(), 1, n, in) != n) {
      *error = "cannot read the input again: it changed while it was copied";
      return false;
    }
    for (std::uint64_t b = 0; b < 4; ++b) {
      const std::uint64_t p = flagsOffset + b;
      if (p >= at && p < at + n) buffer[p - at] = static_cast<std::uint8_t>(flags >> (8 * b));
    }
    if (std::fwrite(buffer.data(), 1, n, out.Stream()) != n) {
      *error = media::WriteFailure();
      return false;
    }
    at += n;
  }
  return out.Commit(error);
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

// Writes `avi`'s whole chunks anew into `path`: the video's format record with `flags` in
// biXPelsPerMeter, its vprp chunk and dwStart, every other stream that can be kept with its
// headers as stored, the chunks in the order the file holds them; `kept` counts each stream's
// chunks written (the video's first), `dropped` says which streams were left out and why.
bool Rebuild(const AviFile& avi, std::FILE* in, std::uint32_t flags, const std::string& path,
             std::vector<std::uint64_t>* kept, std::vector<std::string>* dropped,
             std::string* error) {
  AviWriterOptions options;
  options.format = avi.format;
  media::riff::Put32(options.format.data() + kXPelsPerMeterOffset, flags);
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

}  // namespace

int RunRepair(const RepairOptions& o) {
  std::uint32_t flags = 0;
  const bool given = !o.streamFlags.empty();
  if (given && !ParseStreamFlags(o.streamFlags, &flags)) {
    return UsageFail("--stream-flags \"" + o.streamFlags + "\" is not a hexadecimal number");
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
  const std::uint32_t before = static_cast<std::uint32_t>(avi.header.xPelsPerMeter);
  std::string note;
  if (!given) {
    const StreamFlagsCheck check = CheckStreamFlags(before, SurveyFrames(avi, file.get()));
    flags = check.framesCallFor;
    note = "; " +
           (check.contradiction.empty() ? "the frames agree with the flags" : check.contradiction) +
           "; " + kUninferableFlags;
  }
  // A file without a usable index (cut off, or its index lost or broken) is written anew.
  const bool rebuild =
      avi.truncated || avi.indexBroken || avi.indexSource == media::AviIndexSource::kScan;
  if (rebuild && avi.frames.empty()) {
    return Fail(o.input, avi.damage.empty() ? "the video stream has no frames" : avi.damage);
  }
  std::vector<std::uint64_t> kept;
  std::vector<std::string> dropped;
  if (rebuild ? !Rebuild(avi, file.get(), flags, o.output, &kept, &dropped, &error)
              : !CopyWithFlags(file.get(), avi.fileSize, avi.formatOffset + kXPelsPerMeterOffset,
                               flags, o.output, &error)) {
    return Fail(o.output, error);
  }
  // A stream left out is lost from the copy: said even with -q.
  for (const std::string& why : dropped) {
    std::fprintf(stderr, "drkplay: %s: warning: %s\n", o.input.c_str(), why.c_str());
  }
  if (!o.common.quiet) {
    if (rebuild) {
      if (!avi.damage.empty()) {
        std::fprintf(stderr, "drkplay: %s: %s\n", o.input.c_str(), avi.damage.c_str());
      }
      note += "; the index rebuilt around the whole chunks: kept " + KeptText(avi, kept);
    }
    std::fprintf(stderr, "drkplay: wrote %s with the stream flags %s (they were %s)%s\n",
                 o.output.c_str(), FlagsText(flags).c_str(), FlagsText(before).c_str(),
                 note.c_str());
  }
  return 0;
}

}  // namespace drk::tool
