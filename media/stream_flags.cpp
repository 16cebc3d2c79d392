/*
 * Compares the stream flags of a DRK1 stream with what its frames show. CountFrame is called for
 * each frame and adds to a FrameSurvey; CheckStreamFlags and SplitFieldsOf then draw their answers
 * from the finished counts, the first about missing flag bits and the second about field order.
 * ParseStreamFlags and FlagsText convert flags from and to hexadecimal text.
 */
#include "media/stream_flags.h"

#include <cctype>
#include <cstdio>

#include "decode/frame_header.h"
#include "media/pixels.h"

namespace drk::media {
namespace {

// Bits are only added, never cleared. The coded bit is settled first because it also makes the
// buffer bit unnecessary: flags of 0 with both coded and packed frames become 0x00800000, not
// 0x00800004.
std::uint32_t FlagsTheFramesCallFor(std::uint32_t flags, const FrameSurvey& survey) {
  if (survey.coded != 0) flags |= StreamFlag::CodedFrames;
  const std::uint32_t buffer = StreamFlag::CodedFrames | StreamFlag::IntermediateBuffer;
  if (survey.packed411 != 0 && (flags & buffer) == 0) flags |= StreamFlag::IntermediateBuffer;
  return flags;
}

}  // namespace

void CountFrame(const std::uint8_t* data, std::size_t size, FrameSurvey* survey) {
  FrameHeader fh{};
  if (!ReadFrameHeader(data, size, &fh)) {
    ++survey->unreadable;
    return;
  }
  const std::uint32_t mode = Mode(fh.flags);
  ++survey->modes[{mode, (fh.flags & FrameFlag::SplitFields) != 0}];
  const PayloadKind payload = ModeInfoFor(mode).payload;
  if (payload == PayloadKind::Coded) ++survey->coded;
  if (payload == PayloadKind::Packed411) ++survey->packed411;
}

StreamFlagsCheck CheckStreamFlags(std::uint32_t flags, const FrameSurvey& survey) {
  StreamFlagsCheck check;
  check.rowsInDecodeOrder = (flags & StreamFlag::RowsInDecodeOrder) != 0;
  check.framesCallFor = FlagsTheFramesCallFor(flags, survey);
  if (check.framesCallFor == flags) return check;
  // At most one bit is ever added, so when it is not the coded bit it must be the buffer bit.
  if ((check.framesCallFor & ~flags & StreamFlag::CodedFrames) != 0) {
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
  // A bare "0x" is not taken as a prefix and fails at its 'x'. The limit of 8 digits after the
  // prefix keeps the shifts from losing bits, and `flags` is written only on success.
  std::size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  if (i == text.size() || text.size() - i > 8) return false;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return false;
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

SplitFields SplitFieldsOf(const FrameSurvey& survey, bool rowsInDecodeOrder, int height,
                          bool stacked) {
  SplitFields f;
  for (const auto& [key, count] : survey.modes) {
    if (!key.split) continue;
    const PayloadKind payload = ModeInfoFor(key.mode).payload;
    if (payload == PayloadKind::Coded) f.codedFrames += count;
    if (payload == PayloadKind::Packed411) f.packedFrames += count;
  }
  const std::uint32_t rowFlag = rowsInDecodeOrder ? StreamFlag::RowsInDecodeOrder : 0u;
  if (f.codedFrames != 0) {
    f.coded = SplitFieldOrder(PayloadStartsAtTop(InputKind::kDrk1, true, rowFlag), height, stacked);
  }
  if (f.packedFrames != 0) {
    f.packed =
        SplitFieldOrder(PayloadStartsAtTop(InputKind::kDrk1, false, rowFlag), height, stacked);
  }
  // A tie goes to the coded frames. With no split frames at all, this leaves kUnknown.
  f.order = f.codedFrames >= f.packedFrames ? f.coded : f.packed;
  return f;
}

}  // namespace drk::media
