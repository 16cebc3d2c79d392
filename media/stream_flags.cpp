// SPDX-License-Identifier: BSD-2-Clause
#include "media/stream_flags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "media/avi_riff.h"
#include "media/bitmap_header.h"

namespace drk::media {
namespace {

// Sets a stream's flags against what its frames show, and reads and writes those flags in the
// format record. CountFrame adds one frame at a time to a FrameSurvey, which CheckStreamFlags and
// SplitFieldsOf read afterwards. The first adds the flag bits the frames need, never removing one;
// the second inspects one stored header per split mode again, this time with the stream's real
// settings. RecordSettingsOf and WithStreamBlock handle the record, whose settings may sit in its
// header fields or in a block behind them.
std::uint32_t FlagsTheFramesCallFor(std::uint32_t flags, const FrameSurvey& survey) {
  if (survey.coded != 0) flags |= DRKPLAY1_STREAM_CODED_FRAMES;
  const std::uint32_t buffer = DRKPLAY1_STREAM_CODED_FRAMES | DRKPLAY1_STREAM_4_1_1_BUFFER;
  // Tests the flags as updated just above, so a stream with both coded and packed 4:1:1 frames
  // gets only the coded bit.
  if (survey.packed411 != 0 && (flags & buffer) == 0) flags |= DRKPLAY1_STREAM_4_1_1_BUFFER;
  return flags;
}

}  // namespace

void CountFrame(const std::uint8_t* data, std::size_t size, FrameSurvey* survey) {
  Drkplay1Stream stream{};
  stream.fourcc = kFourCCDrk1;
  Drkplay1FrameInfo info{};
  // An unreadable frame is counted here alone and enters neither the modes nor the payload counts.
  if (drkplay1_frame_inspect(&stream, data, size, &info) != DRKPLAY1_OK || !info.readable) {
    ++survey->unreadable;
    return;
  }
  const ModeKey key{info.mode, info.split_fields != 0};
  // The old count is 0 only for the first frame of a mode, so only that frame's header is stored.
  // The copy relies on a readable frame having at least kFrameHeadBytes bytes.
  if (survey->modes[key]++ == 0) {
    auto& head = survey->heads[key];
    std::copy(data, data + head.size(), head.begin());
  }
  if (info.payload == DRKPLAY1_PAYLOAD_CODED) ++survey->coded;
  if (info.payload == DRKPLAY1_PAYLOAD_PACKED411) ++survey->packed411;
}

StreamFlagsCheck CheckStreamFlags(std::uint32_t flags, const FrameSurvey& survey) {
  StreamFlagsCheck check;
  check.rowsInDecodeOrder = (flags & DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER) != 0;
  check.framesCallFor = FlagsTheFramesCallFor(flags, survey);
  if (check.framesCallFor == flags) return check;
  // Masking with ~flags leaves just the added bits. At most one of the two can be added, so the
  // other branch is the 4:1:1 case.
  if ((check.framesCallFor & ~flags & DRKPLAY1_STREAM_CODED_FRAMES) != 0) {
    check.contradiction = std::to_string(survey.coded) + " frames are coded but the stream flags " +
                          FlagsText(flags) + " lack 0x00800000 (coded frames)";
  } else {
    check.contradiction = std::to_string(survey.packed411) +
                          " frames are packed 4:1:1 but the stream flags " + FlagsText(flags) +
                          " lack 0x00000004 (4:1:1 buffer)";
  }
  check.contradiction += "; the frames call for " + FlagsText(check.framesCallFor);
  return check;
}

bool ParseStreamFlags(const std::string& text, std::uint32_t* flags) {
  // The prefix is skipped only when something follows it: a bare "0x" starts at 0 and is rejected
  // at the 'x'. Empty text is rejected by the next line.
  std::size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  if (i == text.size() || text.size() - i > 8) return false;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return false;
    // Each digit moves the value up four bits, so "a0" gives 10, then 160. With at most 8 digits,
    // no bit is shifted out. `flags` is written only once the whole text has passed.
    value = value << 4 |
            static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  *flags = value;
  return true;
}

std::string FlagsText(std::uint32_t flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", flags);
  return text;
}

FieldOrder FieldsOf(const Drkplay1FrameInfo& info) {
  switch (info.fields) {
    case DRKPLAY1_FIELDS_STACKED:
      return FieldOrder::kStacked;
    case DRKPLAY1_FIELDS_INTERLEAVED:
      // Any order other than bottom counts as top first.
      return info.field_order == DRKPLAY1_FIELD_BOTTOM ? FieldOrder::kBottomFirst
                                                       : FieldOrder::kTopFirst;
    default:
      return FieldOrder::kUnknown;
  }
}

SplitFields SplitFieldsOf(const FrameSurvey& survey, std::uint32_t streamFlags, int width,
                          int height) {
  SplitFields f;
  Drkplay1Stream stream{};
  stream.fourcc = kFourCCDrk1;
  stream.width = width;
  stream.height = height;
  stream.bit_count = 16;
  // CountFrame inspects without size or flags; here they are filled in because the order in which
  // the codec delivers fields depends on the stream flags.
  stream.stream_flags = streamFlags;
  for (const auto& [key, count] : survey.modes) {
    if (!key.split) continue;
    auto head = survey.heads.find(key);
    Drkplay1FrameInfo info{};
    if (head == survey.heads.end() ||
        drkplay1_frame_inspect(&stream, head->second.data(), head->second.size(), &info) !=
            DRKPLAY1_OK) {
      continue;
    }
    // What the codec makes of the kind's fields (the same for every frame of a kind).
    if (info.payload == DRKPLAY1_PAYLOAD_CODED) {
      // Counts add up over all split modes with this payload, while the order is taken from the
      // last of them in the map's order.
      f.codedFrames += count;
      f.coded = FieldsOf(info);
    }
    if (info.payload == DRKPLAY1_PAYLOAD_PACKED411) {
      f.packedFrames += count;
      f.packed = FieldsOf(info);
    }
  }
  // A tie goes to the coded frames. Without split frames both counts are 0 and the result is
  // kUnknown.
  f.order = f.codedFrames >= f.packedFrames ? f.coded : f.packed;
  return f;
}

RecordSettings RecordSettingsOf(const std::vector<std::uint8_t>& format) {
  RecordSettings r;
  Drkplay1Stream stream{};
  // A record the codec cannot read yields the defaults: zero flags, zero chroma mode and no block.
  if (drkplay1_stream_from_record(format.data(), format.size(), &stream) != DRKPLAY1_OK) return r;
  r.flags = stream.stream_flags;
  r.chromaMode = stream.chroma_mode;
  std::uint32_t blockFlags = 0;
  std::uint32_t blockChroma = 0;
  r.hasBlock = drkplay1_stream_block_of_record(format.data(), format.size(), &blockFlags,
                                               &blockChroma) == DRKPLAY1_OK;
  // Offset 24 is biXPelsPerMeter. It is read only once a block has been found, which means the
  // header is there.
  r.fromBlock = r.hasBlock && riff::Le32(format.data() + 24) == 0;
  return r;
}

std::vector<std::uint8_t> WithStreamBlock(const std::vector<std::uint8_t>& format,
                                          std::uint32_t flags, std::uint32_t chromaMode) {
  if (format.size() < kBitmapHeaderBytes) return format;
  std::vector<std::uint8_t> out(format.begin(), format.begin() + kBitmapHeaderBytes);
  out.resize(kBitmapHeaderBytes + DRKPLAY1_STREAM_BLOCK_SIZE);
  drkplay1_stream_block(flags, chromaMode, out.data() + kBitmapHeaderBytes,
                        DRKPLAY1_STREAM_BLOCK_SIZE);
  // What the record held after its header, its own block left out.
  std::size_t rest = kBitmapHeaderBytes;
  std::uint32_t ignored = 0;
  if (drkplay1_stream_block_of_record(format.data(), format.size(), &ignored, &ignored) ==
      DRKPLAY1_OK) {
    // Skips the old block by the length stored in it, 4 bytes into the block, rather than by the
    // size of the new one.
    rest += riff::Le16(format.data() + 44);
  }
  // If that length reaches the record's end or beyond, nothing is left to append. A record with 12
  // other bytes after its header and no block keeps those 12 behind the new block.
  if (rest < format.size())
    out.insert(out.end(), format.begin() + static_cast<std::ptrdiff_t>(rest), format.end());
  riff::Put32(out.data(), static_cast<std::uint32_t>(out.size()));
  // The settings are stored twice on purpose: when the header's flags field is later zeroed,
  // RecordSettingsOf can still take them from the block.
  riff::Put32(out.data() + 24, flags);
  riff::Put32(out.data() + 28, chromaMode);
  return out;
}

}  // namespace drk::media
