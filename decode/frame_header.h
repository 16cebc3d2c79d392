// SPDX-License-Identifier: BSD-2-Clause
// The 8-byte header of a DRK1 frame: its flag bits, the table of modes, the validity rule, and the
// settings a DRK1 stream carries in its format record (biXPelsPerMeter, biYPelsPerMeter). Plain
// integers only, so that the decoders and the frame routine share one definition without seeing
// the platform's records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint32_t kMinFrameWidth = 4;
inline constexpr std::uint32_t kMaxFrameWidth = 1280;
inline constexpr std::uint32_t kMinFrameHeight = 1;
inline constexpr std::uint32_t kMaxFrameHeight = 1024;

// Bits of FrameHeader::flags. Bits not named here are ignored by the decoder.
namespace FrameFlag {
inline constexpr std::uint32_t SplitFields = 0x4;  // two fields, one after the other
inline constexpr std::uint32_t MarkBuiltIn = 0x400;
inline constexpr std::uint32_t MarkLogo = 0x800;
inline constexpr std::uint32_t LogoVerticalShift = 0x1000;
inline constexpr std::uint32_t LogoHorizontalShift = 0x2000;
inline constexpr std::uint32_t MarkBits = 0x3C00;  // the four bits above
inline constexpr std::uint32_t Coded = 0x400000;   // bit 2 of the mode: a coded bit stream
inline constexpr std::uint32_t ModeShift = 20;
inline constexpr std::uint32_t ModeMask = 0xF;
}  // namespace FrameFlag

// M, the payload form of a frame.
constexpr std::uint32_t Mode(std::uint32_t flags) {
  return flags >> FrameFlag::ModeShift & FrameFlag::ModeMask;
}

struct FrameHeader {
  std::uint32_t flags;
  std::uint16_t width;
  std::uint16_t height;
};

// Reads the little-endian header from the first 8 bytes of `data`. False, with `header` untouched,
// when `size` is below 8; nothing past `size` is read.
constexpr bool ReadFrameHeader(const std::uint8_t* data, std::size_t size, FrameHeader* header) {
  if (data == nullptr || size < kFrameHeaderSize) return false;
  header->flags = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                  static_cast<std::uint32_t>(data[2]) << 16 |
                  static_cast<std::uint32_t>(data[3]) << 24;
  header->width = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  header->height = static_cast<std::uint16_t>(data[6] | data[7] << 8);
  return true;
}

// The payload forms.
enum class PayloadKind : std::uint8_t {
  None,       // mode 0: the frame is not decoded
  Packed411,  // mode 1: 8 bits per pixel, four pixels per 32-bit word
  Yuy2,       // modes 2, 3, 8-11: plain YUY2 rows
  Coded,      // modes 4-7, 12-15: variable-length codes
};

struct ModeInfo {
  PayloadKind payload;
  // Coded modes: the precision of the decode tables chosen by M & 3 (5, 6, 7), or 0 when no tables
  // exist for the mode (4, 12). 0 for the other payloads.
  std::uint32_t precision;
  // Coded modes: the width of an escape value, which is M itself. 0 otherwise.
  std::uint32_t escapeBits;
};

// The decode tables of a coded mode are those of slot M & 3; slot 0 holds none.
constexpr std::uint32_t PrecisionOfSlot(std::uint32_t slot) {
  return slot == 0 ? 0 : 4 + slot;
}

constexpr ModeInfo ModeInfoFor(std::uint32_t mode) {
  mode &= FrameFlag::ModeMask;
  if (mode == 0) return {PayloadKind::None, 0, 0};
  if (mode == 1) return {PayloadKind::Packed411, 0, 0};
  if ((mode & 4) == 0) return {PayloadKind::Yuy2, 0, 0};  // 2, 3, 8, 9, 10, 11
  return {PayloadKind::Coded, PrecisionOfSlot(mode & 3), mode};
}

// The validity rule the frame routine applies before decoding. The stream's format width and
// height are compared as unsigned numbers, so a negative (top-down) format height never limits the
// coded height.
constexpr bool IsValidFrameHeader(const FrameHeader& header, std::int32_t streamWidth,
                                  std::int32_t streamHeight) {
  return Mode(header.flags) != 0 && header.width >= kMinFrameWidth &&
         header.width <= kMaxFrameWidth && header.height >= kMinFrameHeight &&
         header.height <= kMaxFrameHeight &&
         header.width <= static_cast<std::uint32_t>(streamWidth) &&
         header.height <= static_cast<std::uint32_t>(streamHeight);
}

// Bits of a DRK1 stream's biXPelsPerMeter.
namespace StreamFlag {
inline constexpr std::uint32_t IntermediateBuffer = 0x4;  // set up the YUY2 buffer at begin
inline constexpr std::uint32_t Mirror = 0x20;             // mirror left to right
inline constexpr std::uint32_t RowsInDecodeOrder = 0x40;  // clear: first row written last
inline constexpr std::uint32_t CodedFrames = 0x800000;    // decode tables are built at begin
}  // namespace StreamFlag

// The chroma mode in the low two bits of a DRK1 stream's biYPelsPerMeter; 1 disables chroma.
inline constexpr std::uint32_t kChromaModeMask = 0x3;
inline constexpr std::uint32_t kChromaModeDisabled = 1;

constexpr bool IsChromaDisabled(std::uint32_t yPelsPerMeter) {
  return (yPelsPerMeter & kChromaModeMask) == kChromaModeDisabled;
}

}  // namespace drk
