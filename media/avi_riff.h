// SPDX-License-Identifier: BSD-2-Clause
// The RIFF building blocks shared by the AVI reader and writer: chunk codes, fixed sizes and
// flags of the AVI and OpenDML headers, and little-endian fields.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "media/bitmap_header.h"

namespace drk::media::riff {

inline constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
inline constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');
inline constexpr std::uint32_t kAvi = FourCC('A', 'V', 'I', ' ');
inline constexpr std::uint32_t kAvix = FourCC('A', 'V', 'I', 'X');
inline constexpr std::uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
inline constexpr std::uint32_t kStrl = FourCC('s', 't', 'r', 'l');
inline constexpr std::uint32_t kMovi = FourCC('m', 'o', 'v', 'i');
inline constexpr std::uint32_t kRec = FourCC('r', 'e', 'c', ' ');
inline constexpr std::uint32_t kAvih = FourCC('a', 'v', 'i', 'h');
inline constexpr std::uint32_t kStrh = FourCC('s', 't', 'r', 'h');
inline constexpr std::uint32_t kStrf = FourCC('s', 't', 'r', 'f');
inline constexpr std::uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
inline constexpr std::uint32_t kIndx = FourCC('i', 'n', 'd', 'x');
inline constexpr std::uint32_t kOdml = FourCC('o', 'd', 'm', 'l');
inline constexpr std::uint32_t kDmlh = FourCC('d', 'm', 'l', 'h');
inline constexpr std::uint32_t kVids = FourCC('v', 'i', 'd', 's');
inline constexpr std::uint32_t kAuds = FourCC('a', 'u', 'd', 's');
inline constexpr std::uint32_t kStrn = FourCC('s', 't', 'r', 'n');
inline constexpr std::uint32_t kVprp = FourCC('v', 'p', 'r', 'p');
inline constexpr std::uint32_t kIx00 = FourCC('i', 'x', '0', '0');
inline constexpr std::uint32_t kChunk00dc = FourCC('0', '0', 'd', 'c');
inline constexpr std::uint32_t kChunk00db = FourCC('0', '0', 'd', 'b');

inline constexpr std::uint32_t kAvihSize = 56;
inline constexpr std::uint32_t kStrhSize = 56;
inline constexpr std::uint32_t kDmlhSize = 248;
inline constexpr std::uint32_t kSuperIndexEntries = 256;
inline constexpr std::uint32_t kSuperIndexSize = 24 + 16 * kSuperIndexEntries;
inline constexpr std::uint32_t kAviIndexOfIndexes = 0;
inline constexpr std::uint32_t kAviIndexOfChunks = 1;
inline constexpr std::uint32_t kAvifHasIndex = 0x10;
inline constexpr std::uint32_t kAvifIsInterleaved = 0x100;
inline constexpr std::uint32_t kAviifKeyFrame = 0x10;
// The largest format record kept: the header, a full colour table and some room for extra data.
inline constexpr std::uint32_t kMaxFormatBytes = 40 + 256 * 4 + 1024;
// The largest stream header kept (56 bytes in every writer's files; a few write more).
inline constexpr std::uint32_t kMaxStreamHeaderBytes = 1024;
// Lists nest only a few levels deep in any AVI (RIFF > LIST movi > LIST rec).
inline constexpr int kMaxDepth = 4;

inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
inline void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline bool ReadAt(std::FILE* file, std::uint64_t offset, void* data, std::size_t size) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(data, 1, size, file) == size;
}

}  // namespace drk::media::riff
