// SPDX-License-Identifier: BSD-2-Clause
// DecodeTables: the look-up tables that drive every DRK1 decoder, built for one precision and one
// writer. The next 9 stream bits index one code, the next 12 a whole pixel pair with its pattern
// class. The block layout is fixed (the Mmx-result decoders address its parts by offset), so it is
// a plain record of arrays in order: the six the Mmx-result decoders address, then the two-pair
// and rest-of-pair tables of the other decoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decoder.h"

namespace drk {

inline constexpr std::uint32_t kCodeIndexBits = 9;
inline constexpr std::uint32_t kPairIndexBits = 12;
inline constexpr std::uint32_t kCodeEntries = 1u << kCodeIndexBits;
inline constexpr std::uint32_t kPairEntries = 1u << kPairIndexBits;
inline constexpr std::uint32_t kRunIndexBits = 11;
inline constexpr std::uint32_t kRunEntries = 1u << kRunIndexBits;

// Which of a pair's four components change, given the lengths a, b, c, k of its codes (Y0, U, Y1,
// V; a length of 1 is the zero code).
enum PatternClass : std::uint32_t {
  kClassCodeByCode = 0,  // the four codes do not fit in 12 bits, or an escape begins among them
  kClassAllZero = 1,     // a = b = c = k = 1
  kClassFirstLuma = 2,   // a > 1, b = c = k = 1
  kClassSecondLuma = 3,  // a = b = 1, c > 1, k = 1
  kClassBothLuma = 4,    // a > 1, b = 1, c > 1, k = 1
  kClassGeneral = 5,     // any other four codes within 12 bits
};
inline constexpr std::uint32_t kPatternClassCount = 6;

struct DecodeTables {
  // 1. Value of the code that a 9-bit index begins with: (v * 2^(8 - P)) & 0xFF.
  std::uint8_t codeValue[kCodeEntries];
  // 2. Its length in bits. 0x0FF and 0x1FF begin with the escape: value and length stay 0.
  std::uint8_t codeLength[kCodeEntries];
  // 3. The four scaled differences of the codes that a 12-bit index begins with, in the writer's
  //    pair order (dY0, dU, dY1, dV; for UYVY dU, dY0, dV, dY1).
  std::uint8_t pairDifference[kPairEntries][4];
  // 4. The total length of those four codes (4 to 12).
  std::uint8_t pairLength[kPairEntries];
  // 5. The pattern class of the index.
  std::uint32_t pairClass[kPairEntries];
  // 6. The handler of the class in the writer's Mmx-result decoder: an index into that decoder's
  //    handler table (see MmxHandlerTable).
  std::uint32_t mmxDispatch[kPairEntries];
  // 7. Two pairs per look-up, for the decoders' fast path; derived from parts 3 to 5. For an index
  //    of classes 1 to 5 whose bits after the first pair also hold a whole second pair of classes
  //    1 to 5, both pairs; otherwise the first alone. For an index of class 0, the codes of the
  //    first pair that it holds whole before any escape (none to three), which the code-run tables
  //    finish. pairRunDeltas: what the pairs add, byte by byte modulo 256, to the base of the last
  //    luma (in the Y0 and Y1 places), U and V, in the writer's pair order, given twice: bytes 0-3
  //    the first pair, bytes 4-7 the second (for a single pair, the first again; for a first pair
  //    not whole, the component to decode next, 0 to 3). The Y1 place adds the Y0 difference too,
  //    so that it holds the prediction of Y1 once Y0 is decoded.
  //    pairRunLength: bits 0-3 the bits the entry takes (0 to 12), bit 6 set when the first pair is
  //    not whole, bit 7 set for two pairs, bits 4-5 zero: the entry modulo the window's bits is its
  //    length.
  std::uint64_t pairRunDeltas[kPairEntries];
  std::uint8_t pairRunLength[kPairEntries];
  // 8. Code by code in runs, for an 11-bit index: for each index and each next component s to
  //    decode (0 Y0, 1 U, 2 Y1, 3 V), the codes from component s on that the index holds whole
  //    before any escape, at most 4 - s (to the end of the pair).
  //    codeRunMeta[index][s]: bits 0-3 the bits they take (0 only when the index begins with an
  //    escape, which no run takes), bits 6-7 the component that comes next (0 once the pair is
  //    whole), bits 4-5 zero. The bits taken are thus the entry modulo the window's bits, what a
  //    shift of the window by the entry takes; the four components of an index sit side by side,
  //    so the next look-up's address is the index times 4 plus the component.
  //    codeRunDeltas[s][index]: the four bytes they add, in the writer's pair order, from the base
  //    (s = 0) or from the pair as decoded so far with its predictions in the other places.
  //    The index is a bit shorter than the pair tables' so that these tables stay in a 32 KB
  //    first-level cache beside the pair tables' lengths: 8 KB of meta entries on the chain from
  //    one look-up to the next and 32 KB of deltas beside it, against 96 KB at 12 bits; a pair
  //    takes about 1.3 look-ups at precision 7 instead of 1.25.
  std::uint8_t codeRunMeta[kRunEntries][4];
  std::uint32_t codeRunDeltas[4][kRunEntries];
};
static_assert(offsetof(DecodeTables, codeLength) == 512);
static_assert(offsetof(DecodeTables, pairDifference) == 1024);
static_assert(offsetof(DecodeTables, pairLength) == 1024 + 4096 * 4);
static_assert(offsetof(DecodeTables, pairClass) == 1024 + 4096 * 5);
static_assert(offsetof(DecodeTables, mmxDispatch) == 1024 + 4096 * 9);
static_assert(offsetof(DecodeTables, pairRunDeltas) == 1024 + 4096 * 13);
static_assert(offsetof(DecodeTables, codeRunMeta) == 1024 + 4096 * 22);
static_assert(offsetof(DecodeTables, codeRunDeltas) == 1024 + 4096 * 24);
static_assert(sizeof(DecodeTables) == 1024 + 4096 * 32);

// The fields of pairRunLength and codeRunMeta.
inline constexpr std::uint32_t kRunBitsMask = 0x0F;
inline constexpr std::uint32_t kRunOpen = 1u << 6;                      // pairRunLength
inline constexpr std::uint32_t kRunTwoPairsShift = 7;                   // pairRunLength
inline constexpr std::uint32_t kRunTwoPairs = 1u << kRunTwoPairsShift;  // pairRunLength
inline constexpr std::uint32_t kRunNextShift = 6;                       // codeRunMeta
inline constexpr std::uint32_t kRunNextMask = 3u << kRunNextShift;

// For each pattern class, the index of the handler that a writer's Mmx-result decoder runs for it.
// The 16-bit RGB writer has no handler of its own for class 4 and runs class 5's.
struct MmxHandlerTable {
  std::uint32_t handler[kPatternClassCount];
};

// The constant handler table of `outputMode` (0 to 4; any other value gives YUY2's).
const MmxHandlerTable& MmxHandlerTableFor(std::uint32_t outputMode);

// Parts 1 and 2 for precision P (5, 6 or 7).
void FillCodeTable(DecodeTables* tables, std::uint32_t precision);
// Parts 3 to 8 for precision P, in UYVY order when `uyvyOrder`, with the dispatch entries of
// `handlers`. Every entry is rewritten, so a block may be refilled for another writer.
void FillPairTable(DecodeTables* tables, bool uyvyOrder, std::uint32_t precision,
                   const MmxHandlerTable& handlers);
// One whole block for precision P and the writer `outputMode`.
void FillDecodeTables(DecodeTables* tables, std::uint32_t precision, std::uint32_t outputMode);

}  // namespace drk
