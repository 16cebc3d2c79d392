// SPDX-License-Identifier: BSD-2-Clause
// The bit window that every DRK1 decoder reads its stream through.
//
// The stream is read least significant bit first: stream bit n is bit (n mod 8) of byte (n div 8).
// The window holds the next stream bits in a machine word, the next bit lowest: 64 bits on a 64-bit
// processor, 32 on a 32-bit one, where 64-bit shifts take several instructions each and a register
// pair that the decoding loops cannot spare.
//
//   OpenBitWindow(source, bitOffset, endBound)
//       Starts at bit bitOffset (0-7) of source and fills the window.
//   Refill(window)
//       Afterwards at least kMinBitsAfterRefill bits are valid (56 in a 64-bit window, 24 in a
//       32-bit one). Needs nothing before it: valid bits are 0 to the word's bits - 1 at every
//       point. While a whole word remains before the end bound it makes one unaligned load of a
//       word; in the last bytes it loads byte by byte.
//   Peek(window, n), 0 <= n <= 24: the next n bits, without consuming them.
//   Skip(window, n), 0 <= n <= valid bits: consumes n bits. A decoder refills often enough
//       that what it reads next is in the window: 12 bits for a pair look-up, 8 + 15 bits for
//       one code (the longest, an escape of the widest mode).
//   ConsumedBits(window): bits consumed since the window was opened (not counting bitOffset).
//   Overran(window): true once bits at or beyond the end bound have been consumed.
//
// The end bound is absolute: no byte at or beyond it is ever read, whatever the stream holds. The
// window treats such bytes as zero bits, so look-ahead past the end is harmless and decoding can
// go on; a decode that consumed bits from there has failed, which Overran reports. Decoders test it
// after each row and at the end and then return 0.
//
// Bits above the valid count are either zero or the true bits of the bytes that follow (a word
// load accounts only for whole bytes), so OR-ing a reload over them changes nothing.
//
// Hot loops copy the window into a local and write nothing back: it is a small record of scalars
// that the compiler keeps in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace drk {

using WindowBits = std::conditional_t<(sizeof(void*) < 8), std::uint32_t, std::uint64_t>;
inline constexpr std::uint32_t kWindowBits = 8 * sizeof(WindowBits);
inline constexpr std::uint32_t kMinBitsAfterRefill = kWindowBits - 8;

struct BitWindow {
  WindowBits bits;         // the next stream bits, lowest first
  std::uint32_t count;     // how many of them are valid (0 to kWindowBits - 1)
  std::uint32_t startBit;  // the bit offset the window was opened at
  std::size_t next;        // offset from base of the next byte to load; may pass limit
  std::size_t limit;       // bytes from base to the end bound
  const std::uint8_t* base;
};

// Little-endian load of a window word from any alignment.
inline WindowBits LoadLittleWord(const std::uint8_t* p) {
  WindowBits v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof v == 8) {
    v = __builtin_bswap64(v);
  } else {
    v = __builtin_bswap32(v);
  }
#endif
  return v;
}

// The last bytes before the end bound, one at a time; bytes at or beyond it count as zeros and
// are never touched.
inline void RefillTail(BitWindow& w) {
  while (w.count < kMinBitsAfterRefill) {
    const WindowBits byte = w.next < w.limit ? w.base[w.next] : 0;
    w.bits |= byte << w.count;
    w.count += 8;
    ++w.next;
  }
}

inline void Refill(BitWindow& w) {
  if (w.next + sizeof(WindowBits) <= w.limit) {
    w.bits |= LoadLittleWord(w.base + w.next) << w.count;
    w.next += (kWindowBits - 1 - w.count) >> 3;  // whole bytes that fitted
    w.count |= kMinBitsAfterRefill;              // = count + 8 * those bytes, up to kWindowBits - 1
  } else {
    RefillTail(w);
  }
}

inline BitWindow OpenBitWindow(const std::uint8_t* source, std::uint32_t bitOffset,
                               const std::uint8_t* endBound) {
  BitWindow w{};
  w.base = source;
  w.limit = endBound > source ? static_cast<std::size_t>(endBound - source) : 0;
  w.startBit = bitOffset;
  Refill(w);
  w.bits >>= bitOffset;
  w.count -= bitOffset;
  return w;
}

inline std::uint32_t Peek(const BitWindow& w, std::uint32_t n) {
  return static_cast<std::uint32_t>(w.bits) & ((std::uint32_t{1} << n) - 1);
}

inline void Skip(BitWindow& w, std::uint32_t n) {
  w.bits >>= n;
  w.count -= n;
}

inline std::size_t StreamPosition(const BitWindow& w) {
  return 8 * w.next - w.count;
}

inline std::uint32_t ConsumedBits(const BitWindow& w) {
  return static_cast<std::uint32_t>(StreamPosition(w) - w.startBit);
}

inline bool Overran(const BitWindow& w) {
  return StreamPosition(w) > 8 * w.limit;
}

}  // namespace drk
