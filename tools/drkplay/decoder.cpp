// SPDX-License-Identifier: BSD-2-Clause
#include "tools/drkplay/decoder.h"

#include "media/bitmap_header.h"

namespace drk::tool {

// Decodes an AVI's video through the codec into a buffer the instance owns. OpenVideoDecoder comes
// first, then BeginWith, whose format may come from ProposedFormat, and then Decode, which points
// the codec at the planes BeginWith laid out in `frame`.
bool DecoderInstance::Open(const Drkplay1Stream& s, std::string* error) {
  Close();
  stream = s;
  char message[512] = {};
  if (drkplay1_decoder_open(&stream, &decoder, message, sizeof message) != DRKPLAY1_OK) {
    *error = message;
    return false;
  }
  return true;
}

void DecoderInstance::Close() {
  drkplay1_decoder_close(decoder);
  // Lets the destructor's Close follow an explicit one without handing the codec a decoder already
  // closed.
  decoder = nullptr;
}

int DecoderInstance::Decode(const std::vector<std::uint8_t>& data) {
  Drkplay1Picture picture{};
  // Rebuilt for each frame, since BeginWith may move the buffer when it resizes it.
  for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
    picture.data[p] = frame.data() + layout.planes[p].offset;
    picture.stride[p] = static_cast<std::ptrdiff_t>(layout.planes[p].stride);
  }
  // Cleared first, so nothing of the previous frame's info lingers.
  info = Drkplay1FrameInfo{};
  return drkplay1_decode(decoder, data.data(), data.size(), &picture, &info);
}

bool VideoStreamOf(const media::AviFile& avi, std::optional<std::uint32_t> streamFlags,
                   Drkplay1Stream* stream, std::string* error) {
  *stream = Drkplay1Stream{};
  if (drkplay1_stream_from_record(avi.format.data(), avi.format.size(), stream) != DRKPLAY1_OK) {
    if (error != nullptr) *error = "the video's format record is shorter than a bitmap header";
    return false;
  }
  // Must follow the call above, which fills the stream from the record: the stream header's FourCC
  // wins.
  stream->fourcc = avi.header.compression;
  // For any other FourCC, given flags are ignored without an error.
  if (streamFlags && media::SameFourCC(avi.header.compression, media::kFourCCDrk1)) {
    stream->stream_flags = *streamFlags;
  }
  return true;
}

bool OpenVideoDecoder(DecoderInstance& d, const media::AviFile& avi,
                      std::optional<std::uint32_t> streamFlags, std::string* error) {
  Drkplay1Stream stream{};
  // If the record is too short, Open is not reached and `d` keeps the decoder it had.
  return VideoStreamOf(avi, streamFlags, &stream, error) && d.Open(stream, error);
}

bool BeginWith(DecoderInstance& d, const media::NamedOutput& format, int width, int height) {
  // Only the address is kept, so `format` must outlive its use through `d`. It is set even when
  // the codec refuses, while layout and frame then stay as they were.
  d.format = &format;
  if (drkplay1_decoder_set_output(d.decoder, format.picture, width, height) != DRKPLAY1_OK) {
    d.refusal = d.Message();
    return false;
  }
  if (media::IsEightBit(*format.picture)) {
    std::uint32_t count = 0;
    drkplay1_decoder_palette(d.decoder, d.palette, &count);
  }
  // The frames the sinks take: rows at exactly their length, whatever rows the codec writes.
  d.layout = media::FrameLayout(format, width, height);
  // The scaler reads the decoded frame, past its end too for narrow pictures.
  d.frame.assign(d.layout.bytes + media::kScalerPadding, 0);
  return true;
}

// Only looks the format up; BeginWith must still set it. `error` must not be null, unlike in
// VideoStreamOf.
const media::NamedOutput* ProposedFormat(DecoderInstance& d, std::string* error) {
  Drkplay1OutputFormat proposal{};
  if (drkplay1_decoder_proposed_output(d.decoder, &proposal) != DRKPLAY1_OK) {
    *error = d.Message();
    return nullptr;
  }
  const media::NamedOutput* format =
      media::FindNamedOutput(proposal.compression, proposal.bit_count);
  if (format == nullptr) {
    *error = "the codec proposes the output format " + media::FourCCText(proposal.compression) +
             " at " + std::to_string(proposal.bit_count) + " bits, which drkplay cannot store";
  }
  return format;
}

}  // namespace drk::tool
