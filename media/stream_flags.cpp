#include "media/stream_flags.h"

#include <cctype>
#include <vector>

#include "decode/frame_header.h"

namespace drk::media {

FrameSurvey SurveyFrames(const AviFile& avi, std::FILE* file) {
  FrameSurvey survey;
  std::vector<std::uint8_t> head;
  for (const AviFrame& frame : avi.frames) {
    FrameHeader fh{};
    AviFrame first = frame;
    first.size = static_cast<std::uint32_t>(kFrameHeaderSize);
    if (frame.size < kFrameHeaderSize || !ReadAviFrame(file, first, &head) ||
        !ReadFrameHeader(head.data(), head.size(), &fh)) {
      ++survey.unreadable;
      continue;
    }
    const std::uint32_t mode = Mode(fh.flags);
    ++survey.modes[{mode, (fh.flags & FrameFlag::SplitFields) != 0}];
    const PayloadKind payload = ModeInfoFor(mode).payload;
    if (payload == PayloadKind::Coded) ++survey.coded;
    if (payload == PayloadKind::Packed411) ++survey.packed411;
  }
  return survey;
}

std::uint32_t InferStreamFlags(std::uint32_t flags, const FrameSurvey& survey) {
  if (survey.coded != 0) flags |= StreamFlag::CodedFrames;
  const std::uint32_t buffer = StreamFlag::CodedFrames | StreamFlag::IntermediateBuffer;
  if (survey.packed411 != 0 && (flags & buffer) == 0) flags |= StreamFlag::IntermediateBuffer;
  return flags;
}

std::string StreamFlagsContradiction(std::uint32_t flags, const FrameSurvey& survey) {
  const std::uint32_t inferred = InferStreamFlags(flags, survey);
  if (inferred == flags) return "";
  std::string text;
  if ((inferred & ~flags & StreamFlag::CodedFrames) != 0) {
    text = std::to_string(survey.coded) + " frames are coded but the stream flags " +
           FlagsText(flags) + " lack 0x00800000 (coded frames)";
  } else {
    text = std::to_string(survey.packed411) + " frames are packed 4:1:1 but the stream flags " +
           FlagsText(flags) + " lack 0x00000004 (4:1:1 buffer)";
  }
  return text + "; the frames call for " + FlagsText(inferred);
}

bool ParseStreamFlags(const std::string& text, std::uint32_t* flags) {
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

}  // namespace drk::media
