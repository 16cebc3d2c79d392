// SPDX-License-Identifier: BSD-2-Clause
// Format negotiation: the one set of rules that says which inputs can be decoded into which
// outputs, the output format proposed to a caller, and the palette answer for 8-bit output. The
// decompression sequences run the same checks again, so an accepted format is one the frame routine
// can produce.
#include "formats/formats.h"

#include <cstdint>
#include <cstring>

#include "formats/output_formats.h"
#include "formats/stream_input.h"
#include "palette/palette.h"
#include "platform/display.h"
#include "platform/heap.h"

namespace drk {
namespace {

using namespace msg;

inline constexpr DWORD kHeaderSize = 40;
inline constexpr DWORD kPaletteHeaderSize = kHeaderSize + 256 * 4;
inline constexpr std::uint32_t kMaskRed = 0xFF0000;
inline constexpr std::uint32_t kMaskGreen = 0xFF00;
inline constexpr std::uint32_t kMaskBlue = 0xFF;

// How an accepted output compression is checked: BI_RGB outputs may be smaller than the input,
// BI_BITFIELDS ones need their masks, YUV outputs have the input's size.
enum class OutputKind { kYuv, kBitfields, kRgb };

// The kind of an output compression, or false when no output format has it.
bool FindOutputKind(DWORD compression, OutputKind* kind) {
  if (!IsOutputCompression(compression)) return false;
  *kind = compression == kBiRgb         ? OutputKind::kRgb
          : compression == kBiBitfields ? OutputKind::kBitfields
                                        : OutputKind::kYuv;
  return true;
}

constexpr bool IsRgbBitCount(WORD bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of `rows` rows of `width` pixels of `bits` bits, or -1 when that is more than a 32-bit
// image size can state. Each product is checked before it is formed, so no size overflows: rows
// and width reach 2^31 and the bit count 2^16.
std::int64_t PictureBytes(std::int64_t rows, std::int64_t bits, std::int64_t width) {
  constexpr std::int64_t kMaxBits = static_cast<std::int64_t>(UINT32_MAX) * 8 + 7;
  const std::int64_t rowBits = rows * bits;
  if (rowBits != 0 && width > kMaxBits / rowBits) return -1;
  return rowBits * width / 8;
}

// The three colour masks that follow a header at its own biSize.
bool HasRgb32Masks(const BITMAPINFOHEADER* header) {
  std::uint32_t masks[3];
  std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(header) + header->biSize, sizeof masks);
  return masks[0] == kMaskRed && masks[1] == kMaskGreen && masks[2] == kMaskBlue;
}

// The input rules. A YUY2 input must bring the bytes its header promises; the need is computed in
// 64 bits and a need beyond 32 bits cannot be met. A width of 0 or less, or a height of 0, is
// refused: such a stream has no picture and would size its buffers at zero or below.
bool IsAcceptedInput(const BITMAPINFOHEADER* input) {
  if (input == nullptr || !IsReadableRecord(input)) return false;
  const bool drk1 = SameFourCC(input->biCompression, kFourCCDrk1);
  const bool yuy2 = SameFourCC(input->biCompression, kFourCCYuy2);
  if (!drk1 && !yuy2) return false;
  if (input->biWidth <= 0 || input->biHeight == 0) return false;
  if (yuy2) {
    const std::int64_t need =
        PictureBytes(Magnitude(input->biHeight), input->biBitCount, input->biWidth);
    if (need < 0 || need > static_cast<std::int64_t>(UINT32_MAX)) return false;
    if (static_cast<std::int64_t>(input->biSizeImage) < need) return false;
  }
  return true;
}

}  // namespace

LRESULT CheckDecompressFormats(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (!IsAcceptedInput(input)) return kIcErrBadFormat;
  if (output == nullptr) return kIcErrOk;

  OutputKind kind;
  if (!FindOutputKind(output->biCompression, &kind)) return kIcErrBadFormat;
  if (output->biWidth <= 0) return kIcErrBadFormat;
  if (output->biWidth != input->biWidth &&
      (kind != OutputKind::kRgb || output->biWidth > input->biWidth)) {
    return kIcErrBadFormat;
  }
  // A smaller RGB output is never taller than the stream, whichever way either counts its rows.
  if (output->biHeight != input->biHeight &&
      (kind != OutputKind::kRgb || Magnitude(output->biHeight) > Magnitude(input->biHeight))) {
    return kIcErrBadFormat;
  }
  // A BI_RGB bitmap without rows gives the shrinking nothing to divide by.
  if (kind == OutputKind::kRgb && output->biHeight == 0) return kIcErrBadFormat;
  if (kind == OutputKind::kBitfields && output->biBitCount == 32 && !HasRgb32Masks(output)) {
    return kIcErrBadFormat;
  }
  if (kind == OutputKind::kYuv) return kIcErrOk;
  return IsRgbBitCount(output->biBitCount) ? kIcErrOk : kIcErrBadFormat;
}

LRESULT ProposeOutputFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (CheckDecompressFormats(input, nullptr) != kIcErrOk) return kIcErrBadFormat;
  const std::uint16_t screenBits = platform::ScreenBitsPerPixel();
  if (output == nullptr) return screenBits > 8 ? kHeaderSize : kPaletteHeaderSize;

  const WORD bits = screenBits <= 8 ? 8 : screenBits <= 16 ? 16 : 24;
  // Rows at their exact byte length; a top-down input counts its rows by magnitude.
  const std::int64_t size = PictureBytes(Magnitude(input->biHeight), bits, input->biWidth);
  if (size < 0 || size > static_cast<std::int64_t>(UINT32_MAX)) return kIcErrBadFormat;

  BITMAPINFOHEADER proposal = *input;
  proposal.biSize = kHeaderSize;
  proposal.biPlanes = 1;
  proposal.biBitCount = bits;
  proposal.biCompression = kBiRgb;
  proposal.biSizeImage = static_cast<DWORD>(size);
  proposal.biXPelsPerMeter = 0;
  proposal.biYPelsPerMeter = 0;
  proposal.biClrUsed = bits == 8 ? 256 : 0;
  proposal.biClrImportant = bits == 8 ? 256 : 0;
  *output = proposal;
  GetOutputPalette(input, output);  // fills the colour table of an 8-bit proposal
  return kIcErrOk;
}

LRESULT GetOutputPalette(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  if (input == nullptr || output == nullptr) return kIcErrBadFormat;
  const LRESULT check = CheckDecompressFormats(input, output);
  if (check != kIcErrOk) return check;
  if (output->biBitCount != 8) return kIcErrBadFormat;
  auto* palette = static_cast<LOGPALETTE256*>(platform::AllocateBlock(sizeof(LOGPALETTE256)));
  if (palette == nullptr) return kIcErrMemory;
  BuildPalette(StreamInputOf(input).chromaMode, palette);
  // The colour table starts biSize bytes after the header: blue, green, red, flags per entry.
  output->biClrUsed = palette->palNumEntries;
  auto* table = reinterpret_cast<std::uint8_t*>(output) + output->biSize;
  for (std::uint32_t i = 0; i < palette->palNumEntries; ++i) {
    const drkabi::PALETTEENTRY& entry = palette->palPalEntry[i];
    const drkabi::RGBQUAD quad{entry.peBlue, entry.peGreen, entry.peRed, entry.peFlags};
    std::memcpy(table + 4 * i, &quad, sizeof quad);
  }
  platform::FreeBlock(palette);
  return kIcErrOk;
}

LRESULT CheckDecompressExFormats(const ICDECOMPRESSEX* record) {
  if (record == nullptr) return kIcErrBadFormat;
  const BITMAPINFOHEADER* source = record->lpbiSrc;
  if (source == nullptr || !IsReadableRecord(source) || source->biHeight < 0) {
    return kIcErrBadFormat;
  }
  if (source->biWidth <= 0 || source->biHeight == 0) return kIcErrBadFormat;
  if (record->dxSrc != source->biWidth || record->dySrc != source->biHeight) {
    return kIcErrBadFormat;
  }
  const BITMAPINFOHEADER* destination = record->lpbiDst;
  if (destination == nullptr) return kIcErrOk;

  OutputKind kind;
  if (!FindOutputKind(destination->biCompression, &kind)) return kIcErrBadFormat;
  if (record->dxDst != record->dxSrc || record->dyDst != record->dySrc) return kIcErrBadFormat;
  if (destination->biWidth <= 0) return kIcErrBadFormat;
  // The picture is placed at (xDst, yDst) and must lie inside the destination bitmap.
  if (record->xDst < 0 || record->yDst < 0 ||
      static_cast<std::int64_t>(record->xDst) + record->dxDst > destination->biWidth ||
      static_cast<std::int64_t>(record->yDst) + record->dyDst > Magnitude(destination->biHeight)) {
    return kIcErrBadParam;
  }
  if (kind == OutputKind::kBitfields && destination->biBitCount == 32 &&
      !HasRgb32Masks(destination)) {
    return kIcErrBadFormat;
  }
  if (kind == OutputKind::kYuv) return kIcErrOk;
  // 8-bit destinations are admitted: the extended sequence keeps a palette of its own for them and
  // realises it against the system palette.
  return IsRgbBitCount(destination->biBitCount) ? kIcErrOk : kIcErrBadFormat;
}

}  // namespace drk
