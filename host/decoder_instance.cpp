/*
 * Prepares an opened codec instance to decode into one named output format, and maps the codec's
 * own preferred format to such an entry. Both functions need d.codec open and d.input filled in.
 * ProposedFormat leaves the instance's records alone, and its result can be handed to BeginWith,
 * which sets up the output record and frame buffer that Decode uses.
 */
#include "host/decoder_instance.h"

#include "media/bitmap_header.h"
#include "platform/abi_records.h"

namespace drk::host {

// Asks the codec for `format`: query, the palette for 8 bits, begin.
bool BeginWith(DecoderInstance& d, const media::NamedOutput& format, int width, int height) {
  // The pointer is kept, so the format must outlive the instance's use of it. On a refusal format
  // and output have already changed, but frame has not.
  d.format = &format;
  MakeOutputRecord(format, width, height, &d.output);
  const std::string name = std::string("the codec refuses the output format ") + format.name;
  long result = d.codec.Query(&d.input, &d.output);
  if (result != drk::msg::kIcErrOk) {
    d.refusal = name + " (ICM_DECOMPRESS_QUERY: " + IcmResultText(result) + ")";
    return false;
  }
  // The palette lands in the colour table of d.output, the same record that Begin receives next.
  if (format.picture->family == OutputFamily::kEightBit) {
    result = d.codec.GetPalette(&d.input, &d.output);
    if (result != drk::msg::kIcErrOk) {
      d.refusal = name + " (ICM_DECOMPRESS_GET_PALETTE: " + IcmResultText(result) + ")";
      return false;
    }
  }
  result = d.codec.Begin(&d.input, &d.output);
  if (result != drk::msg::kIcErrOk) {
    d.refusal = name + " (ICM_DECOMPRESS_BEGIN: " + IcmResultText(result) + ")";
    return false;
  }
  // The scaler reads the decoded frame, past its end too for narrow pictures.
  d.frame.assign(media::CodecFrameBytes(format, width, height) + media::kScalerPadding, 0);
  return true;
}

// The codec's own proposal (ICM_DECOMPRESS_GET_FORMAT), as one of drkplay's formats.
const media::NamedOutput* ProposedFormat(DecoderInstance& d, std::string* error) {
  FormatRecord proposal;
  // With no output record the codec answers with the size it needs. A size from 1 to 1064 (40
  // header bytes plus 256 * 4) fits the proposal and leads to the second call; a negative error
  // code is reported as it is.
  const long needed = d.codec.ProposeFormat(&d.input, nullptr);
  const long result = needed > 0 && needed <= static_cast<long>(sizeof proposal)
                          ? d.codec.ProposeFormat(&d.input, &proposal)
                          : needed;
  if (result != drk::msg::kIcErrOk) {
    *error =
        "the codec proposes no output format (ICM_DECOMPRESS_GET_FORMAT: " + IcmResultText(result) +
        ")";
    return nullptr;
  }
  const media::NamedOutput* format =
      media::FindNamedOutput(proposal.header.biCompression, proposal.header.biBitCount);
  if (format == nullptr) {
    *error = "the codec proposes the output format " +
             media::FourCCText(proposal.header.biCompression) + " at " +
             std::to_string(proposal.header.biBitCount) + " bits, which drkplay cannot store";
  }
  return format;
}

}  // namespace drk::host
