// SPDX-License-Identifier: BSD-2-Clause
// The row decoders of the SSE2 level (decode/x86/rows_sse2.h). Each look-up is the plain form's:
// the same entries, the same shifts of the window, the same refills and the same stores, so the
// bytes, bits and predictor state are the plain form's by construction; only where the pairs are
// added changes.
//
// In DecodeRowPairs the base of the next look-up (the last pair with its Y1 in the Y0 place) is
// held in both halves of a vector register, and each look-up adds to it the second pair's deltas
// with their Y1 place copied to the Y0 place: the base then follows from the entry alone, one byte
// addition from one look-up to the next, and the last pair itself is never needed until the row
// ends (it is the last four bytes stored); no pair takes a general register, which leaves a 32-bit
// processor's to the window, the count and the table base. A pair the two-pair tables leave open
// is finished here while its codes are code runs. In DecodeRowCodes (the 64-bit processor's) the
// pair being decoded is a vector register, and its Y1 goes to the Y0 place through a mask read by
// the next component (all ones in the Y0 byte once the pair is whole).
//
// Built with SSE2, this file calls no inline routine of the plain code (whose out-of-line copies
// the linker could take from here): the window's steps are its own copies below.
#include "decode/x86/rows_sse2.h"

#include <emmintrin.h>

#include <cstring>

namespace drk {
namespace packed_decode {
namespace {

// The masks DecodeRowCodes reads by the next component: the Y0 byte when the pair is whole (the
// next component is 0), nothing otherwise.
template <typename Order>
alignas(16) constexpr std::uint32_t kWholeMasks[4][4] = {
    {0xFFu << (8 * Order::kY0), 0, 0, 0}, {}, {}, {}};

// The Y0 byte of every pair of a register, in `Order`.
template <typename Order>
inline __m128i Y0Lanes() {
  return _mm_set1_epi32(static_cast<int>(0xFFu << (8 * Order::kY0)));
}

// Each pair of `x` with its Y1 byte copied to its Y0 place (Y1 sits two bytes above Y0 in both
// orders).
template <typename Order>
inline __m128i WithY1InY0(__m128i x, __m128i y0Lanes) {
  static_assert(Order::kY1 - Order::kY0 == 2);
  return _mm_or_si128(_mm_andnot_si128(y0Lanes, x), _mm_and_si128(_mm_srli_epi32(x, 16), y0Lanes));
}

// The window of a BitWindow as locals that are never address-taken, so that they stay in
// registers: the bits, their count and the next byte to load as a pointer (one register fewer than
// an offset from the base). Only the fast refill runs here, while a whole word remains before the
// end bound; the loops hand anything else (the last bytes of the stream, a pair the first look-up
// does not finish, an escape, a row's odd last pair) to the plain code, with the window written
// back and taken up again after, outside the loop that keeps the registers.
struct Window {
  WindowBits bits;
  std::uint32_t count;
  const std::uint8_t* next;
};

inline Window Load(const BitWindow& w) {
  return {w.bits, w.count, w.base + w.next};
}

inline void Store(const Window& v, BitWindow& w) {
  w.bits = v.bits;
  w.count = v.count;
  w.next = static_cast<std::size_t>(v.next - w.base);
}

// Refill's word load (decode/bit_window.h), for a window whose next word is before the end bound.
inline void RefillWord(Window& w) {
  WindowBits v;
  std::memcpy(&v, w.next, sizeof v);
  w.bits |= v << w.count;
  w.next += (kWindowBits - 1 - w.count) >> 3;
  w.count |= kMinBitsAfterRefill;
}

// The last place where Refill still loads a whole word; null when there is none. A refill there
// moves the next byte at most to the end bound's last byte.
inline const std::uint8_t* LastWordAt(const BitWindow& w) {
  return w.limit >= sizeof(WindowBits) ? w.base + (w.limit - sizeof(WindowBits)) : nullptr;
}

// FinishPair's code runs on the locals, from component `next` of the pair `p` (its low four bytes):
// true once the pair is whole; false, with the window, pair and component where it stopped, at an
// escape or when a refill would pass the last whole word (the plain FinishPair goes on from there).
inline bool FinishInPlace(Window& w, const DecodeTables& t, __m128i& p, std::uint32_t& next,
                          const std::uint8_t* const lastWord) {
  for (;;) {
    if (w.count < kRunIndexBits) {
      if (w.next > lastWord) return false;
      RefillWord(w);
    }
    const std::uint32_t look = static_cast<std::uint32_t>(w.bits) & (kRunEntries - 1);
    const std::uint32_t meta = t.codeRunMeta[look][next];
    if ((meta & kRunBitsMask) == 0) return false;
    p = _mm_add_epi8(p, _mm_cvtsi32_si128(static_cast<int>(t.codeRunDeltas[next][look])));
    w.bits >>= meta & kRunBitsMask;
    w.count -= meta & kRunBitsMask;
    next = meta >> kRunNextShift;
    if (next == 0) return true;
  }
}

}  // namespace

template <typename Order>
std::uint32_t DecodeRowPairsSse2(BitWindow& window, const DecodeTables& t, const Escape& escape,
                                 std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                 std::uint8_t* out, std::uint32_t pairs) {
  std::uint8_t* const end = out + 4 * static_cast<std::size_t>(pairs);
  const std::uint8_t* const lastWord = LastWordAt(window);
  const __m128i y0Lanes = Y0Lanes<Order>();
  while (end - out >= 8) {
    if (lastWord == nullptr || window.next > window.limit - sizeof(WindowBits)) break;
    Window w = Load(window);
    // BaseOf(last) in every pair of the register.
    __m128i base = WithY1InY0<Order>(_mm_set1_epi32(static_cast<int>(last)), y0Lanes);
    std::uint8_t* const lastTwo = end - 8;
    bool open = false;         // a pair the look-up did not finish
    std::uint32_t resume = 0;  // its component to decode next
    // kPairsPerRefill look-ups per refill, unrolled, so that no count of them is kept; the loop
    // leaves at the row's last pair, at a pair not finished and before the last word.
    for (;;) {
      RefillWord(w);
#pragma GCC unroll 4
      for (std::uint32_t k = 0; k < kPairsPerRefill; ++k) {
        const std::uint32_t index = static_cast<std::uint32_t>(w.bits) & (kPairEntries - 1);
        const std::uint32_t run = t.pairRunLength[index];
        const __m128i deltas =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.pairRunDeltas[index]));
        w.bits >>= run & (kWindowBits - 1);
        w.count -= run & (kWindowBits - 1);
        const __m128i both = _mm_add_epi8(base, deltas);
        if (run & kRunOpen) [[unlikely]] {
          // The pair's other codes, here while they are code runs.
          resume = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(deltas, 32)));
          __m128i pair = both;
          if (!FinishInPlace(w, t, pair, resume, lastWord)) {
            open = true;
            last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pair));
            goto leave;
          }
          // Stored as DecodeRowPairs stores it: the pair twice.
          pair = _mm_shuffle_epi32(pair, 0);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pair);
          base = WithY1InY0<Order>(pair, y0Lanes);
          out += 4;
          if (out > lastTwo || w.next > lastWord) goto leave;
          RefillWord(w);
          continue;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), both);
        base = _mm_add_epi8(base, WithY1InY0<Order>(_mm_shuffle_epi32(deltas, 0x55), y0Lanes));
        out += 4 + (run >> (kRunTwoPairsShift - 2) & 4);
        if (out > lastTwo) goto leave;
      }
      if (w.next > lastWord) goto leave;
    }
  leave:
    Store(w, window);
    if (!open) {
      std::memcpy(&last, out - 4, 4);
      continue;
    }
    // Stored as DecodeRowPairs stores it: the pair twice.
    last = FinishPairAndRefill<Order>(window, t, escape, last, resume);
    std::memcpy(out, &last, 4);
    std::memcpy(out + 4, &last, 4);
    out += 4;
  }
  // The rest of the row by the plain routine: its last pair, or the pairs that reach the last word
  // before the end bound. Either way its next step refills first.
  pairsBeforeRefill = 0;
  if (out == end) return last;
  return RowPairsOutOfLine<Order>(window, t, escape, pairsBeforeRefill, last, out,
                                  static_cast<std::uint32_t>((end - out) / 4));
}

template <typename Order>
std::uint32_t DecodeRowCodesSse2(BitWindow& window, const DecodeTables& t, const Escape& escape,
                                 std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                 std::uint8_t* out, std::uint32_t pairs) {
  std::uint8_t* const start = out;
  std::uint8_t* const end = out + 4 * static_cast<std::size_t>(pairs);
  const std::uint8_t* const lastWord = LastWordAt(window);
  const std::uint32_t* const deltas = t.codeRunDeltas[0];
  const std::uint8_t* const metas = t.codeRunMeta[0];
  const __m128i y0Lanes = Y0Lanes<Order>();
  // The pair being decoded: its components so far and the predictions of the others, from the
  // component `next` on.
  __m128i pair = WithY1InY0<Order>(_mm_cvtsi32_si128(static_cast<int>(last)), y0Lanes);
  std::uint32_t next = 0;
  while (out != end) {
    if (lastWord == nullptr || window.next > window.limit - sizeof(WindowBits)) break;
    Window w = Load(window);
    bool escaped = false;
    const std::uint8_t* metasNext = metas + next;
    const std::uint32_t* deltasNext = deltas + next * kRunEntries;
    for (;;) {
      RefillWord(w);
#pragma GCC unroll 4
      for (std::uint32_t k = 0; k < kPairsPerRefill; ++k) {
        const std::uint32_t look = static_cast<std::uint32_t>(w.bits) & (kRunEntries - 1);
        const std::uint32_t meta = metasNext[std::size_t{4} * look];
        if ((meta & kRunBitsMask) == 0) [[unlikely]] {
          escaped = true;
          goto leave;
        }
        pair = _mm_add_epi8(pair, _mm_cvtsi32_si128(static_cast<int>(deltasNext[look])));
        // The entry modulo the window's bits is its length: one shift, no masking on the chain.
        w.bits >>= meta & (kWindowBits - 1);
        w.count -= meta & (kWindowBits - 1);
        next = meta >> kRunNextShift;
        metasNext = metas + next;
        deltasNext = deltas + next * kRunEntries;
        _mm_storeu_si32(out, pair);
        out += 4 * static_cast<std::size_t>(next == 0);
        // A whole pair becomes the base of the next: its Y1 into the Y0 place.
        const __m128i whole =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kWholeMasks<Order>[next]));
        pair = _mm_or_si128(_mm_andnot_si128(whole, pair),
                            _mm_and_si128(_mm_srli_epi32(pair, 16), whole));
        if (out == end) goto leave;
      }
      if (w.next > lastWord) goto leave;
    }
  leave:
    Store(w, window);
    if (!escaped) continue;
    std::uint32_t p = EscapeAndRefill<Order>(
        window, escape, static_cast<std::uint32_t>(_mm_cvtsi128_si32(pair)), next);
    next = (next + 1) & 3;
    std::memcpy(out, &p, 4);
    pair = _mm_cvtsi32_si128(static_cast<int>(p));
    if (next == 0) {
      out += 4;
      pair = WithY1InY0<Order>(pair, y0Lanes);
    }
  }
  pairsBeforeRefill = 0;
  if (out == end) {
    std::memcpy(&last, end - 4, 4);
    return last;
  }
  // The last bytes of the stream by the plain routines: FinishPair for the pair being decoded,
  // then DecodeRowCodes from the pair after it.
  if (next != 0) {
    last = FinishPairAndRefill<Order>(window, t, escape,
                                      static_cast<std::uint32_t>(_mm_cvtsi128_si32(pair)), next);
    std::memcpy(out, &last, 4);
    out += 4;
    if (out == end) return last;
  } else if (out != start) {
    std::memcpy(&last, out - 4, 4);
  }
  return RowCodesOutOfLine<Order>(window, t, escape, pairsBeforeRefill, last, out,
                                  static_cast<std::uint32_t>((end - out) / 4));
}

#define DRK_DEFINE_SSE2_ROWS(Order)                                                                \
  template std::uint32_t DecodeRowPairsSse2<Order>(BitWindow&, const DecodeTables&, const Escape&, \
                                                   std::uint32_t&, std::uint32_t, std::uint8_t*,   \
                                                   std::uint32_t);                                 \
  template std::uint32_t DecodeRowCodesSse2<Order>(BitWindow&, const DecodeTables&, const Escape&, \
                                                   std::uint32_t&, std::uint32_t, std::uint8_t*,   \
                                                   std::uint32_t);
DRK_DEFINE_SSE2_ROWS(Yuy2Order)
DRK_DEFINE_SSE2_ROWS(UyvyOrder)
#undef DRK_DEFINE_SSE2_ROWS

}  // namespace packed_decode
}  // namespace drk
