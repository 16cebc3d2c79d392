// SPDX-License-Identifier: BSD-2-Clause
// The stream block: the stream flags and chroma mode of a DRK1 stream, stored a second time after
// the 40-byte header of its format record (biSize > 40). Remuxers and demuxers rewrite the header's
// biXPelsPerMeter and biYPelsPerMeter as 0, but keep the bytes after the header as the stream's
// extra data (ffmpeg's extradata, avidemux's codec_data, Matroska's CodecPrivate after the
// header), so the block survives where the two fields do not.
//
// Layout, little-endian, at offset 40 of the record:
//   0  4 bytes  tag "DRKF"
//   4  uint16   the block's size in bytes (16 for version 1)
//   6  uint16   version (1)
//   8  uint32   stream flags (what biXPelsPerMeter held)
//  12  uint32   chroma mode (what biYPelsPerMeter held)
// A later version keeps these 16 bytes and adds after them; a reader reads the first 16 of any
// version from 1 on. A record whose biXPelsPerMeter is 0 and that carries the block is read as if
// its two fields held the block's values; every other record is read from its fields alone.
// The codec, the public interface and every program read the block through these functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

inline constexpr std::size_t kRecordHeaderBytes = 40;
inline constexpr std::size_t kStreamBlockBytes = 16;
inline constexpr std::uint16_t kStreamBlockVersion = 1;
inline constexpr std::uint8_t kStreamBlockTag[4] = {'D', 'R', 'K', 'F'};

struct StreamBlock {
  std::uint32_t flags = 0;
  std::uint32_t chromaMode = 0;
};

namespace stream_block_detail {
constexpr std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace stream_block_detail

// The block at the start of `extra` (the `size` bytes after a record's header); false when they
// hold none.
constexpr bool ReadStreamBlockAt(const std::uint8_t* extra, std::size_t size, StreamBlock* block) {
  using namespace stream_block_detail;
  if (extra == nullptr || size < kStreamBlockBytes) return false;
  for (int i = 0; i < 4; ++i) {
    if (extra[i] != kStreamBlockTag[i]) return false;
  }
  const std::uint16_t blockSize = Get16(extra + 4);
  if (blockSize < kStreamBlockBytes || blockSize > size) return false;
  if (Get16(extra + 6) < kStreamBlockVersion) return false;
  if (block != nullptr) *block = {Get32(extra + 8), Get32(extra + 12)};
  return true;
}

// The block of a format record of `available` bytes (its first biSize bytes are the record); false
// when the record carries none: shorter than 56 bytes, another tag, a size below 16 or past the
// record's end, or version 0.
constexpr bool ReadStreamBlock(const std::uint8_t* record, std::size_t available,
                               StreamBlock* block) {
  using namespace stream_block_detail;
  if (record == nullptr || available < kRecordHeaderBytes) return false;
  const std::uint32_t recordSize = Get32(record);
  const std::size_t size = recordSize < available ? recordSize : available;
  if (size < kRecordHeaderBytes + kStreamBlockBytes) return false;
  return ReadStreamBlockAt(record + kRecordHeaderBytes, size - kRecordHeaderBytes, block);
}

// The stream flags and chroma mode a DRK1 record of `available` bytes stands for: its
// biXPelsPerMeter and biYPelsPerMeter, or the block's when the first is 0 and it carries one.
constexpr StreamBlock StreamSettingsOfRecord(const std::uint8_t* record, std::size_t available) {
  using namespace stream_block_detail;
  StreamBlock fields{};
  if (record == nullptr || available < kRecordHeaderBytes) return fields;
  fields = {Get32(record + 24), Get32(record + 28)};
  StreamBlock block{};
  if (fields.flags == 0 && ReadStreamBlock(record, available, &block)) return block;
  return fields;
}

// Writes the version 1 block of `block` into `out` (kStreamBlockBytes bytes).
constexpr void WriteStreamBlock(const StreamBlock& block, std::uint8_t* out) {
  using namespace stream_block_detail;
  for (int i = 0; i < 4; ++i) out[i] = kStreamBlockTag[i];
  out[4] = static_cast<std::uint8_t>(kStreamBlockBytes);
  out[5] = 0;
  out[6] = static_cast<std::uint8_t>(kStreamBlockVersion);
  out[7] = 0;
  Put32(out + 8, block.flags);
  Put32(out + 12, block.chromaMode);
}

}  // namespace drk
