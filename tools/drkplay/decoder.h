// SPDX-License-Identifier: BSD-2-Clause
// One decoder of drkplay convert: the codec's decoder (drkplay1.h) for the stream, the output it
// was set to, the frame buffer it decodes into and what the codec said of the last frame. Each
// thread that decodes holds its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "media/avi.h"
#include "media/pixels.h"
#include "media/scaler.h"

namespace drk::tool {

struct DecoderInstance {
  DecoderInstance() = default;
  DecoderInstance(const DecoderInstance&) = delete;
  DecoderInstance& operator=(const DecoderInstance&) = delete;
  ~DecoderInstance() { Close(); }

  // Opens the codec's decoder for `stream`; false with `error` set when it refuses.
  bool Open(const Drkplay1Stream& stream, std::string* error);
  // Closes the decoder (nothing when none is open).
  void Close();
  // Decodes one frame into `frame`: a status of drkplay1.h; Message() says why one failed, and
  // `info` what the codec did with the frame.
  int Decode(const std::vector<std::uint8_t>& data);
  const char* Message() const { return drkplay1_decoder_message(decoder); }

  Drkplay1Stream stream{};
  Drkplay1Decoder* decoder = nullptr;
  const media::NamedOutput* format = nullptr;
  Drkplay1Layout layout{};             // of `frame`: the codec's rows at exactly their length
  std::vector<std::uint8_t> frame;     // the codec's output buffer
  std::uint8_t palette[256 * 4] = {};  // of an 8-bit output
  Drkplay1FrameInfo info{};            // of the last frame decoded
  std::string refusal;                 // why the codec did not take the format
  // Frames decoded at the stream's size for a smaller output are scaled into scaledFrame.
  std::unique_ptr<media::Scaler> scaler;
  std::vector<std::uint8_t> scaledFrame;
  // Set for the decoders of worker threads: opens and begins the instance on its thread; false
  // when it cannot (the thread then takes no frames).
  std::function<bool()> openOnThread;
};

// What the codec is told of `avi`'s video: its format record with the FourCC of its stream header
// and, for a DRK1 stream, `streamFlags` in place of the record's flags when they are given. False
// when the record is shorter than a bitmap header (`error`, when given, says so).
bool VideoStreamOf(const media::AviFile& avi, std::optional<std::uint32_t> streamFlags,
                   Drkplay1Stream* stream, std::string* error = nullptr);

// Opens the codec's decoder in `d` for `avi`'s video (VideoStreamOf); false with `error` set when
// the record is too short or the codec refuses the stream.
bool OpenVideoDecoder(DecoderInstance& d, const media::AviFile& avi,
                      std::optional<std::uint32_t> streamFlags, std::string* error);

// Asks the codec for `format` at `width` x `height`. False with `d.refusal` set when it refuses.
bool BeginWith(DecoderInstance& d, const media::NamedOutput& format, int width, int height);

// The codec's own proposal, as one of drkplay's formats; nullptr with `error` set when there is
// none drkplay can store.
const media::NamedOutput* ProposedFormat(DecoderInstance& d, std::string* error);

}  // namespace drk::tool
