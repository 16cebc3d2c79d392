// The decoding core shared by the two packed 4:2:2 writers, DecodeToYuy2 and DecodeToUyvy: one
// 12-bit look-up per pair for the pattern classes 1 to 5, code by code through the 9-bit tables for
// class 0. The writers differ only in where the four components sit in a pair (in the output, in
// the decode tables' stored differences and in the predictor state), so the core is a template over
// those byte positions and each writer is one instance of it, as fast as a hand-written copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/bit_window.h"
#include "decode/decode_tables.h"
#include "decode/decoder.h"

namespace drk::packed_decode {

// Byte positions of Y0, U, Y1 and V in a pair.
struct Yuy2Order {
  static constexpr int kY0 = 0, kU = 1, kY1 = 2, kV = 3;
};
struct UyvyOrder {
  static constexpr int kY0 = 1, kU = 0, kY1 = 3, kV = 2;
};

// The escape sets a component to (e * 2^(8 - M)) & 0xFF, e the M bits after the eight ones. Modes
// 13 to 15 have M > 8: they are decoded by the same rule with the value taken as 0, which is what
// the shift by 8 - M modulo 32 of an 8-bit value gives; the escape still spans 8 + M bits.
struct Escape {
  std::uint32_t length;
  std::uint32_t mask;
  std::uint32_t shift;
};

inline Escape EscapeOf(std::uint32_t mode) {
  if (mode > 8) return {8 + mode, 0, 0};
  return {8 + mode, (1u << mode) - 1, 8 - mode};
}

// The longest code: an escape of 8 + M bits, M at most 15 (a difference code has at most 9).
inline constexpr std::uint32_t kMaxCodeBits = 8 + 15;

// One code applied to `predicted`. Escapes are rare and unpredictable, so both results are
// formed and one is selected without a branch; the 9-bit tables hold length 0 at the two escape
// indices.
inline std::uint8_t DecodeCode(BitWindow& w, const DecodeTables& t, const Escape& escape,
                               std::uint8_t predicted) {
  if (w.count < kMaxCodeBits) Refill(w);
  const std::uint32_t look = Peek(w, kCodeIndexBits);
  const bool isEscape = (look & 0xFF) == 0xFF;
  const std::uint32_t e = static_cast<std::uint32_t>(w.bits >> 8) & escape.mask;
  const auto escaped = static_cast<std::uint8_t>(e << escape.shift);
  const auto difference = static_cast<std::uint8_t>(predicted + t.codeValue[look]);
  Skip(w, isEscape ? escape.length : t.codeLength[look]);
  return isEscape ? escaped : difference;
}

constexpr std::uint8_t ByteAt(PredictorState p, int position) {
  return static_cast<std::uint8_t>(p >> (8 * position));
}

// A refill leaves at least 56 bits, and a pair of classes 1 to 5 takes at most 12, so after a
// refill four such pairs need none: the window is refilled every fourth pair, which keeps the
// refill off the chain from one look-up to the next. Class 0 refills as it goes and at its end.
inline constexpr std::uint32_t kPairsPerRefill = (kMinBitsAfterRefill - kPairIndexBits) / 12 + 1;
static_assert(kPairsPerRefill == 4);

// Decodes the next pair's four codes into the components (y holds the last luma on entry and Y1
// on exit), with the refill cadence above; the stored differences are read in `Order`. Every
// decoder runs its pairs through this one step.
template <typename Order>
inline void DecodeNextPair(BitWindow& w, const DecodeTables& t, const Escape& escape,
                           std::uint32_t& pairsBeforeRefill, std::uint8_t& y0, std::uint8_t& u,
                           std::uint8_t& y, std::uint8_t& v) {
  if (pairsBeforeRefill == 0) {
    Refill(w);
    pairsBeforeRefill = kPairsPerRefill;
  }
  --pairsBeforeRefill;
  const std::uint32_t index = Peek(w, kPairIndexBits);
  if (t.pairClass[index] != kClassCodeByCode) {
    // Classes 1 to 5 share one update: the stored difference of a zero code is 0, so adding all
    // four gives each class's pair (class 1: Y0 = Y1; class 2: Y1 += d0 and Y0 = Y1; class 3:
    // Y0 = Y1 and Y1 += d2; classes 4 and 5 as written). One update instead of a branch per
    // class keeps the loop free of unpredictable jumps.
    const std::uint8_t* d = t.pairDifference[index];
    y0 = static_cast<std::uint8_t>(y + d[Order::kY0]);
    u = static_cast<std::uint8_t>(u + d[Order::kU]);
    y = static_cast<std::uint8_t>(y0 + d[Order::kY1]);
    v = static_cast<std::uint8_t>(v + d[Order::kV]);
    Skip(w, t.pairLength[index]);
  } else {
    y0 = DecodeCode(w, t, escape, y);
    u = DecodeCode(w, t, escape, u);
    y = DecodeCode(w, t, escape, y0);
    v = DecodeCode(w, t, escape, v);
    Refill(w);
    pairsBeforeRefill = kPairsPerRefill;
  }
}

// Bytewise addition modulo 256 of the bytes of two words.
inline std::uint32_t AddBytes32(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kLow = 0x7F7F7F7Fu;
  return ((a & kLow) + (b & kLow)) ^ ((a ^ b) & ~kLow);
}
inline std::uint64_t AddBytes(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  return ((a & kLow) + (b & kLow)) ^ ((a ^ b) & ~kLow);
}

// `pairs` pairs into `out` (4 bytes each, in `Order`), with the components and the refill cadence
// of DecodeNextPair, whose results these are. While two pairs of the row remain, one look-up in
// part 7 of the tables decodes one or two pairs of classes 1 to 5: their bytes are the base (the
// last luma in both luma places, U and V, twice) plus the entry's deltas, written as one 8-byte
// store (the second half is rewritten by the next pair when only one was decoded). Other pairs
// take DecodeNextPair. Every look-up consumes at most 12 bits, so the cadence stays valid.
template <typename Order>
// Kept out of line, with the window and the components copied into locals and written back once,
// so that its registers are its own (a 32-bit processor has few) and no store through `out` can
// be taken to change them.
[[gnu::noinline]] inline void DecodeRowPairs(BitWindow& window, const DecodeTables& t,
                                             const Escape& escape,
                                             std::uint32_t& pairsBeforeRefillInOut,
                                             std::uint8_t& y0InOut, std::uint8_t& uInOut,
                                             std::uint8_t& yInOut, std::uint8_t& vInOut,
                                             std::uint8_t* out, std::uint32_t pairs) {
  BitWindow w = window;
  std::uint32_t pairsBeforeRefill = pairsBeforeRefillInOut;
  std::uint8_t y0 = y0InOut, u = uInOut, y = yInOut, v = vInOut;
  auto word = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} << (8 * Order::kY0) | std::uint32_t{b} << (8 * Order::kU) |
           std::uint32_t{c} << (8 * Order::kY1) | std::uint32_t{d} << (8 * Order::kV);
  };
  // The base as one word: the last pair with its Y1 copied into the Y0 place, twice.
  constexpr int kShift = 8 * (Order::kY1 - Order::kY0);
  constexpr std::uint32_t kY0Mask = 0xFFu << (8 * Order::kY0);
  auto baseOf = [](std::uint32_t last) { return (last & ~kY0Mask) | (last >> kShift & kY0Mask); };
  std::uint32_t i = 0;
  std::uint32_t base = baseOf(word(y0, u, y, v));
  bool fromBase = false;  // the components are behind the base
  while (i + 2 <= pairs) {
    if (pairsBeforeRefill == 0) {
      Refill(w);
      pairsBeforeRefill = kPairsPerRefill;
    }
    const std::uint32_t index = Peek(w, kPairIndexBits);
    const std::uint32_t run = t.pairRunLength[index];
    if (run != 0) {
      --pairsBeforeRefill;
      const std::uint64_t deltas = t.pairRunDeltas[index];
      std::uint32_t last;
      if constexpr (sizeof(void*) < 8) {
        // Both pairs from the one base word: no 64-bit arithmetic on a 32-bit processor.
        const std::uint32_t first = AddBytes32(base, static_cast<std::uint32_t>(deltas));
        last = AddBytes32(base, static_cast<std::uint32_t>(deltas >> 32));
        std::memcpy(out + 4 * i, &first, 4);
        std::memcpy(out + 4 * i + 4, &last, 4);
      } else {
        const std::uint64_t bytes = AddBytes(std::uint64_t{base} << 32 | base, deltas);
        std::memcpy(out + 4 * i, &bytes, 8);
        last = static_cast<std::uint32_t>(bytes >> 32);
      }
      Skip(w, run & 0x7F);
      i += 1 + (run >> 7);
      base = baseOf(last);
      fromBase = true;
    } else {
      if (fromBase) {
        const auto last = static_cast<std::uint32_t>(base);
        y0 = ByteAt(last, Order::kY0);
        u = ByteAt(last, Order::kU);
        y = ByteAt(last, Order::kY1);
        v = ByteAt(last, Order::kV);
        fromBase = false;
      }
      DecodeNextPair<Order>(w, t, escape, pairsBeforeRefill, y0, u, y, v);
      const std::uint32_t pair = word(y0, u, y, v);
      std::memcpy(out + 4 * i, &pair, 4);
      base = baseOf(pair);
      ++i;
    }
  }
  if (fromBase) {
    // Y0 of the last pair is lost in the base; it is the pair just written.
    std::uint32_t last;
    std::memcpy(&last, out + 4 * (i - 1), 4);
    y0 = ByteAt(last, Order::kY0);
    u = ByteAt(last, Order::kU);
    y = ByteAt(last, Order::kY1);
    v = ByteAt(last, Order::kV);
  }
  if (i < pairs) {
    DecodeNextPair<Order>(w, t, escape, pairsBeforeRefill, y0, u, y, v);
    const std::uint32_t pair = word(y0, u, y, v);
    std::memcpy(out + 4 * i, &pair, 4);
  }
  window = w;
  pairsBeforeRefillInOut = pairsBeforeRefill;
  y0InOut = y0;
  uInOut = u;
  yInOut = y;
  vInOut = v;
}

// A row by DecodeRowPairs, or pair by pair at precision 7 (mode & 3 = 3), where a second pair fits
// behind the first too rarely to pay for the fast path's bookkeeping. Either way the same bytes,
// bits and components.
template <typename Order>
inline void DecodeRow(BitWindow& w, const DecodeTables& t, const Escape& escape, std::uint32_t mode,
                      std::uint32_t& pairsBeforeRefill, std::uint8_t& y0, std::uint8_t& u,
                      std::uint8_t& y, std::uint8_t& v, std::uint8_t* out, std::uint32_t pairs) {
  if ((mode & 3) != 3) {
    DecodeRowPairs<Order>(w, t, escape, pairsBeforeRefill, y0, u, y, v, out, pairs);
    return;
  }
  for (std::uint32_t i = 0; i < pairs; ++i, out += 4) {
    DecodeNextPair<Order>(w, t, escape, pairsBeforeRefill, y0, u, y, v);
    out[Order::kY0] = y0;
    out[Order::kU] = u;
    out[Order::kY1] = y;
    out[Order::kV] = v;
  }
}

// The decoder contract (decode/decoder.h) for a writer whose pairs are in `Order`. The codes of a
// pair always come in the stream as Y0, U, Y1, V; only where their values are stored changes.
template <typename Order>
std::uint32_t DecodePairs(std::uint8_t* destination, const std::uint8_t* source,
                          std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                          std::ptrdiff_t stride, const DecodeTables* decodeTables,
                          std::uint32_t mode, PredictorState& predictor,
                          const std::uint8_t* endBound) {
  if (rows == 0) return 0;
  const DecodeTables& t = *decodeTables;
  const Escape escape = EscapeOf(mode);
  const std::uint32_t pairs = width / 2;

  BitWindow w = OpenBitWindow(source, bitOffset, endBound);
  // The pair under construction, one register per component; y is the last luma (Y1).
  std::uint8_t y0 = ByteAt(predictor, Order::kY0);
  std::uint8_t u = ByteAt(predictor, Order::kU);
  std::uint8_t y = ByteAt(predictor, Order::kY1);
  std::uint8_t v = ByteAt(predictor, Order::kV);

  std::uint32_t pairsBeforeRefill = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    DecodeRow<Order>(w, t, escape, mode, pairsBeforeRefill, y0, u, y, v,
                     destination + static_cast<std::ptrdiff_t>(r) * stride, pairs);
    if (Overran(w)) break;
  }
  predictor = static_cast<PredictorState>(static_cast<std::uint32_t>(y0) << (8 * Order::kY0) |
                                          static_cast<std::uint32_t>(u) << (8 * Order::kU) |
                                          static_cast<std::uint32_t>(y) << (8 * Order::kY1) |
                                          static_cast<std::uint32_t>(v) << (8 * Order::kV));
  if (Overran(w)) return 0;
  return ConsumedBits(w);
}

}  // namespace drk::packed_decode
