// One codec instance of drkplay convert: the library opened through DriverProc, the input and
// output format records it was begun with, and the buffer it decodes into. Each thread that
// decodes holds its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_host.h"
#include "media/pixels.h"
#include "media/scaler.h"

namespace drk::host {

struct DecoderInstance {
  CodecHost codec;
  FormatRecord input;
  FormatRecord output;
  const media::NamedOutput* format = nullptr;
  std::vector<std::uint8_t> frame;  // the codec's output buffer
  std::string refusal;              // why the codec did not take the format
  // Frames decoded at the stream's size for a smaller output are scaled into scaledFrame.
  std::unique_ptr<media::Scaler> scaler;
  std::vector<std::uint8_t> scaledFrame;
  // Set for the decoders of worker threads: opens and begins the instance on its thread; false
  // when it cannot (the thread then takes no frames).
  std::function<bool()> openOnThread;

  long Decode(const std::vector<std::uint8_t>& data) {
    input.header.biSizeImage = static_cast<std::uint32_t>(data.size());
    return codec.Decompress(&input, data.data(), &output, frame.data());
  }
};

// Asks the codec for `format` at `width` x `height`: query, the palette for 8 bits, begin. False
// with `d.refusal` set when the codec refuses.
bool BeginWith(DecoderInstance& d, const media::NamedOutput& format, int width, int height);

// The codec's own proposal (ICM_DECOMPRESS_GET_FORMAT), as one of drkplay's formats; nullptr with
// `error` set when there is none drkplay can store.
const media::NamedOutput* ProposedFormat(DecoderInstance& d, std::string* error);

}  // namespace drk::host
