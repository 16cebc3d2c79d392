// drkplay repair: writes a copy of a DRK1 AVI whose stream flags are set again, for files that a
// remuxer or editor has passed through (they rewrite the video format record with
// biXPelsPerMeter = 0). The copy is the file byte for byte, every stream and chunk kept, apart
// from the four bytes of biXPelsPerMeter in the video format record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/fourcc.h"
#include "media/avi.h"
#include "media/avi_frame_survey.h"
#include "media/stream_flags.h"
#include "tools/drkplay/commands.h"
#include "tools/drkplay/common.h"

namespace drk::tool {

using media::AviFile;
using media::CheckStreamFlags;
using media::FilePtr;
using media::FlagsText;
using media::FourCCText;
using media::kUninferableFlags;
using media::ParseStreamFlags;
using media::ReadAvi;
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
  if (!CopyWithFlags(file.get(), avi.fileSize, avi.formatOffset + kXPelsPerMeterOffset, flags,
                     o.output, &error)) {
    return Fail(o.output, error);
  }
  if (!o.common.quiet) {
    std::fprintf(stderr, "drkplay: wrote %s with the stream flags %s (they were %s)%s\n",
                 o.output.c_str(), FlagsText(flags).c_str(), FlagsText(before).c_str(),
                 note.c_str());
  }
  if (!avi.damage.empty()) return Fail(o.input, avi.damage);
  return 0;
}

}  // namespace drk::tool
