// SPDX-License-Identifier: BSD-2-Clause
// The decoding core shared by the two packed 4:2:2 writers, DecodeToYuy2 and DecodeToUyvy, and
// the pair step of the fused and staged decoders: one 12-bit look-up for one or two pairs of the
// pattern classes 1 to 5, and for a pair of class 0 the same look-up for its first whole codes and
// one more per 12 bits for the rest (a second look-up finishes most of them). The writers differ
// only in where the four components sit in a pair (in the output, in the decode tables' stored
// differences and in the predictor state), so the core is a template over those byte positions
// and each writer is one instance of it, as fast as a hand-written copy.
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

constexpr std::uint8_t ByteAt(PredictorState p, int position) {
  return static_cast<std::uint8_t>(p >> (8 * position));
}

// A pair as one little-endian word in `Order`: the form of the PredictorState and of the output.
template <typename Order>
constexpr std::uint32_t PairWord(std::uint8_t y0, std::uint8_t u, std::uint8_t y1, std::uint8_t v) {
  return std::uint32_t{y0} << (8 * Order::kY0) | std::uint32_t{u} << (8 * Order::kU) |
         std::uint32_t{y1} << (8 * Order::kY1) | std::uint32_t{v} << (8 * Order::kV);
}

// The base the two-pair and code-run deltas of the tables add to: the last pair with its Y1, the
// prediction of the next Y0, copied into the Y0 place.
template <typename Order>
constexpr std::uint32_t BaseOf(std::uint32_t last) {
  constexpr std::uint32_t kY0Mask = 0xFFu << (8 * Order::kY0);
  return (last & ~kY0Mask) | (last >> (8 * (Order::kY1 - Order::kY0)) & kY0Mask);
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

// The places an escape of component c (0 Y0, 1 U, 2 Y1, 3 V) sets: a Y0 is also Y1's prediction.
template <typename Order>
inline constexpr std::uint32_t kEscapePlaces[4] = {
    0xFFu << (8 * Order::kY0) | 0xFFu << (8 * Order::kY1), 0xFFu << (8 * Order::kU),
    0xFFu << (8 * Order::kY1), 0xFFu << (8 * Order::kV)};

// A refill leaves at least kMinBitsAfterRefill bits and a look-up takes at most 12, so
// after a refill four such look-ups (two in a 32-bit window) need none: the window is refilled on
// that cadence, which keeps the refill off the chain from one look-up to the next. A pair that
// the two-pair tables do not finish refills as it goes and at its end.
inline constexpr std::uint32_t kPairsPerRefill = kMinBitsAfterRefill / kPairIndexBits;
static_assert(kPairsPerRefill == (sizeof(WindowBits) == 8 ? 4 : 2));

// Sets component `next` (0 Y0, 1 U, 2 Y1, 3 V) of `pair` from the escape at the start of the
// window, which holds at least kMaxCodeBits bits.
template <typename Order>
inline std::uint32_t ApplyEscape(BitWindow& w, const Escape& escape, std::uint32_t pair,
                                 std::uint32_t next) {
  const std::uint32_t e = static_cast<std::uint32_t>(w.bits >> 8) & escape.mask;
  const std::uint32_t value = (e << escape.shift) & 0xFF;
  const std::uint32_t places = kEscapePlaces<Order>[next];
  Skip(w, escape.length);
  return (pair & ~places) | (value * 0x01010101u & places);
}

// Finishes a pair from component `next`: `pair` holds the components decoded so far and, in the
// other places, their predictions. Each step is one look-up in the code-run tables, which adds
// every whole code of the next 11 bits up to the pair's end, or an escape, which sets its
// component.
template <typename Order>
inline std::uint32_t FinishPair(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                std::uint32_t pair, std::uint32_t next) {
  for (;;) {
    if (w.count < kMaxCodeBits) Refill(w);
    const std::uint32_t look = Peek(w, kRunIndexBits);
    const std::uint32_t meta = t.codeRunMeta[look][next];
    if ((meta & kRunBitsMask) == 0) {
      pair = ApplyEscape<Order>(w, escape, pair, next);
      if (++next == 4) return pair;
    } else {
      pair = AddBytes32(pair, t.codeRunDeltas[next][look]);
      Skip(w, meta & kRunBitsMask);
      next = meta >> kRunNextShift;
      if (next == 0) return pair;
    }
  }
}

// The pair after `last`, one look-up of the two-pair tables (first pair only) and, when it does not
// finish the pair, FinishPair; with the refill cadence above. Every decoder runs its pairs through
// this step, DecodeRowPairs or DecodeRowCodes, which give the same pairs and bits.
template <typename Order>
inline std::uint32_t NextPair(BitWindow& w, const DecodeTables& t, const Escape& escape,
                              std::uint32_t& pairsBeforeRefill, std::uint32_t last) {
  if (pairsBeforeRefill == 0) {
    Refill(w);
    pairsBeforeRefill = kPairsPerRefill;
  }
  --pairsBeforeRefill;
  const std::uint32_t index = Peek(w, kPairIndexBits);
  const std::uint32_t run = t.pairRunLength[index];
  const std::uint64_t deltas = t.pairRunDeltas[index];
  const std::uint32_t pair = AddBytes32(BaseOf<Order>(last), static_cast<std::uint32_t>(deltas));
  if ((run & kRunOpen) == 0) {
    Skip(w, t.pairLength[index]);
    return pair;
  }
  Skip(w, run & kRunBitsMask);
  const std::uint32_t finished =
      FinishPair<Order>(w, t, escape, pair, static_cast<std::uint32_t>(deltas >> 32));
  Refill(w);
  pairsBeforeRefill = kPairsPerRefill;
  return finished;
}

// `pairs` pairs after `last` into `out` (4 bytes each, in `Order`); returns the last of them. While
// two pairs of the row remain, one look-up in the two-pair tables decodes one or two pairs (or the
// first codes of one, which FinishPair completes), written as one 8-byte store (the second half is
// rewritten by the next pair when only one was decoded). Every look-up consumes at most 12 bits, so
// the cadence stays valid.
template <typename Order>
// Kept out of line, with the window copied into a local and written back once, so that its
// registers are its own (a 32-bit processor has few) and no store through `out` can be taken to
// change them.
[[gnu::noinline]] inline std::uint32_t DecodeRowPairs(BitWindow& window, const DecodeTables& t,
                                                      const Escape& escape,
                                                      std::uint32_t& pairsBeforeRefillInOut,
                                                      std::uint32_t last, std::uint8_t* out,
                                                      std::uint32_t pairs) {
  BitWindow w = window;
  std::uint32_t pairsBeforeRefill = pairsBeforeRefillInOut;
  // The output as a pointer and the last place for an 8-byte store: fewer live values for a
  // 32-bit processor's few registers.
  std::uint8_t* const end = out + 4 * static_cast<std::size_t>(pairs);
  if (pairs < 2) goto last_pair;
  // kPairsPerRefill look-ups per refill, unrolled, so that no count of them is kept.
  for (std::uint8_t* const lastTwo = end - 8;;) {
    Refill(w);
#pragma GCC unroll 4
    for (std::uint32_t k = 0; k < kPairsPerRefill; ++k) {
      const std::uint32_t index = Peek(w, kPairIndexBits);
      const std::uint32_t run = t.pairRunLength[index];
      const std::uint64_t deltas = t.pairRunDeltas[index];
      const std::uint32_t base = BaseOf<Order>(last);
      // The entry modulo the window's bits is its length: one shift, no masking on the chain.
      Skip(w, run & (kWindowBits - 1));
      if constexpr (sizeof(void*) < 8) {
        // Both pairs from the one base word: no 64-bit arithmetic on a 32-bit processor.
        std::uint32_t first = AddBytes32(base, static_cast<std::uint32_t>(deltas));
        last = AddBytes32(base, static_cast<std::uint32_t>(deltas >> 32));
        if (run & kRunOpen) [[unlikely]] {
          first = FinishPair<Order>(w, t, escape, first, static_cast<std::uint32_t>(deltas >> 32));
          last = first;
          Refill(w);
        }
        std::memcpy(out, &first, 4);
        std::memcpy(out + 4, &last, 4);
      } else {
        std::uint64_t bytes = AddBytes(std::uint64_t{base} << 32 | base, deltas);
        if (run & kRunOpen) [[unlikely]] {
          const std::uint32_t pair =
              FinishPair<Order>(w, t, escape, static_cast<std::uint32_t>(bytes),
                                static_cast<std::uint32_t>(deltas >> 32));
          bytes = std::uint64_t{pair} << 32 | pair;
          Refill(w);
        }
        std::memcpy(out, &bytes, 8);
        last = static_cast<std::uint32_t>(bytes >> 32);
      }
      out += 4 + (run >> (kRunTwoPairsShift - 2) & 4);
      if (out > lastTwo) goto last_pair;
    }
  }
last_pair:
  // The next step refills first.
  pairsBeforeRefill = 0;
  if (out != end) {
    last = NextPair<Order>(w, t, escape, pairsBeforeRefill, last);
    std::memcpy(out, &last, 4);
  }
  window = w;
  pairsBeforeRefillInOut = pairsBeforeRefill;
  return last;
}

// `pairs` pairs after `last` into `out`, as DecodeRowPairs, by runs of codes: each look-up in
// the code-run tables takes the whole codes of the next 11 bits up to the end of the pair being
// decoded, so a pair takes one look-up or more, with no branch between them; only an escape
// branches. The pair so far is stored after every look-up (rewritten until it is whole).
template <typename Order>
[[gnu::noinline]] inline std::uint32_t DecodeRowCodes(BitWindow& window, const DecodeTables& t,
                                                      const Escape& escape,
                                                      std::uint32_t& pairsBeforeRefillInOut,
                                                      std::uint32_t last, std::uint8_t* out,
                                                      std::uint32_t pairs) {
  if (pairs == 0) return last;
  BitWindow w = window;
  std::uint32_t pairsBeforeRefill = pairsBeforeRefillInOut;
  const std::uint32_t* const deltas = t.codeRunDeltas[0];
  const std::uint8_t* const metas = t.codeRunMeta[0];
  constexpr std::uint32_t kY0Mask = 0xFFu << (8 * Order::kY0);
  std::uint32_t pair = BaseOf<Order>(last);
  // The component to decode next, and its meta entries and deltas: the next look-up's meta entry is
  // at 4 x index + component, so its address is formed from the last entry beside the shift of the
  // window, not on the chain from one look-up to the next.
  std::uint32_t next = 0;
  const std::uint8_t* metasNext = metas;
  const std::uint32_t* deltasNext = deltas;
  std::uint8_t* const end = out + 4 * static_cast<std::size_t>(pairs);
  // kPairsPerRefill look-ups per refill, unrolled, so that no count of them is kept.
  for (;;) {
    Refill(w);
#pragma GCC unroll 4
    for (std::uint32_t k = 0; k < kPairsPerRefill; ++k) {
      const std::uint32_t look = Peek(w, kRunIndexBits);
      const std::uint32_t meta =
          metasNext[std::size_t{4} * look];  // in the address, not on the chain
      if ((meta & kRunBitsMask) == 0) [[unlikely]] {
        if (w.count < kMaxCodeBits) Refill(w);
        pair = ApplyEscape<Order>(w, escape, pair, next);
        next = (next + 1) & 3;
        Refill(w);
      } else {
        pair = AddBytes32(pair, deltasNext[look]);
        // The entry modulo the window's bits is its length: one shift, no masking on the chain.
        Skip(w, meta & (kWindowBits - 1));
        next = meta >> kRunNextShift;
      }
      metasNext = metas + next;
      deltasNext = deltas + next * kRunEntries;
      std::memcpy(out, &pair, 4);
      const std::uint32_t done = next == 0;  // the pair is whole
      out += 4 * done;
      // A whole pair becomes the base of the next: its Y1 into the Y0 place.
      const std::uint32_t y0Mask = kY0Mask & (0u - done);
      pair = (pair & ~y0Mask) | (pair >> (8 * (Order::kY1 - Order::kY0)) & y0Mask);
      if (out == end) goto finished;
    }
  }
finished:
  // The next step refills first.
  pairsBeforeRefill = 0;
  window = w;
  pairsBeforeRefillInOut = pairsBeforeRefill;
  std::memcpy(&last, end - 4, 4);
  return last;
}

// A row of `pairs` pairs into `out`, the components (y holds the last luma on entry and Y1 on
// exit) carried in and out: by DecodeRowPairs, or at precision 7 (mode & 3 = 3) by DecodeRowCodes,
// where a pair takes ten bits on average, so a second pair rarely fits behind the first, and a
// fifth to a quarter of the pairs need more than one look-up (the branch to finish them would be
// mispredicted about as often). Either way the same bytes, bits and components. A vector level
// passes its own forms of the two row decoders.
template <typename Order, auto kRowPairs = &DecodeRowPairs<Order>,
          auto kRowCodes = &DecodeRowCodes<Order>>
inline void DecodeRow(BitWindow& w, const DecodeTables& t, const Escape& escape, std::uint32_t mode,
                      std::uint32_t& pairsBeforeRefill, std::uint8_t& y0, std::uint8_t& u,
                      std::uint8_t& y, std::uint8_t& v, std::uint8_t* out, std::uint32_t pairs) {
  std::uint32_t last = PairWord<Order>(y0, u, y, v);
  if ((mode & 3) != 3) {
    last = kRowPairs(w, t, escape, pairsBeforeRefill, last, out, pairs);
  } else {
    last = kRowCodes(w, t, escape, pairsBeforeRefill, last, out, pairs);
  }
  y0 = ByteAt(last, Order::kY0);
  u = ByteAt(last, Order::kU);
  y = ByteAt(last, Order::kY1);
  v = ByteAt(last, Order::kV);
}

// The decoder contract (decode/decoder.h) for a writer whose pairs are in `Order`. The codes of a
// pair always come in the stream as Y0, U, Y1, V; only where their values are stored changes.
template <typename Order, auto kRowPairs = &DecodeRowPairs<Order>,
          auto kRowCodes = &DecodeRowCodes<Order>>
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
    DecodeRow<Order, kRowPairs, kRowCodes>(w, t, escape, mode, pairsBeforeRefill, y0, u, y, v,
                                           destination + static_cast<std::ptrdiff_t>(r) * stride,
                                           pairs);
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
