// SPDX-License-Identifier: BSD-2-Clause
// The FourCCs the codec knows (its instance type, its two inputs, its YUV outputs) and the
// case-blind FourCC test that the input and handler checks use. Output compressions are always
// compared exactly: a lower-case FourCC is another format.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk {

inline constexpr DWORD kFourCCVidc = drkabi::MakeFourCC('v', 'i', 'd', 'c');
inline constexpr DWORD kFourCCDrk1 = drkabi::MakeFourCC('D', 'R', 'K', '1');
inline constexpr DWORD kFourCCYuy2 = drkabi::MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCCUyvy = drkabi::MakeFourCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCCYv12 = drkabi::MakeFourCC('Y', 'V', '1', '2');
inline constexpr DWORD kFourCCI420 = drkabi::MakeFourCC('I', '4', '2', '0');
inline constexpr DWORD kFourCCIyuv = drkabi::MakeFourCC('I', 'Y', 'U', 'V');
inline constexpr DWORD kFourCCYvu9 = drkabi::MakeFourCC('Y', 'V', 'U', '9');

// True when the four bytes are equal after a-z are turned into A-Z (no other byte changes).
constexpr bool SameFourCC(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t x = (a >> shift) & 0xFF;
    std::uint32_t y = (b >> shift) & 0xFF;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace drk
