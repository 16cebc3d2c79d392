// SPDX-License-Identifier: BSD-2-Clause
// The row decoders of the SSE2 level, the forms of DecodeRowPairs and DecodeRowCodes
// (decode/decode_packed.h): the same pairs, bits and stores, with the pairs' bytewise additions in
// vector registers (one instruction each, where the plain form needs five and its masks), so that
// a 32-bit processor's general registers hold the bit window, its count and the table base across
// DecodeRowPairs's loop, and a 64-bit one's chain from one look-up to the next carries no pair
// arithmetic. DecodeToYuy2Sse2 and DecodeToUyvySse2 are the decoders on them (decode_kernels.cpp
// says which rows each processor takes).
//
// The rows are built with SSE2 (rows_sse2.cpp) and use none of the plain code's inline routines:
// the rare steps (a pair the two-pair tables do not finish, an escape, a row's odd last pair) are
// the plain routines, called out of line from decode/decode_kernels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/bit_window.h"
#include "decode/decode_packed.h"
#include "decode/decoder.h"

namespace drk {

namespace packed_decode {

template <typename Order>
std::uint32_t DecodeRowPairsSse2(BitWindow& window, const DecodeTables& t, const Escape& escape,
                                 std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                 std::uint8_t* out, std::uint32_t pairs);
template <typename Order>
std::uint32_t DecodeRowCodesSse2(BitWindow& window, const DecodeTables& t, const Escape& escape,
                                 std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                 std::uint8_t* out, std::uint32_t pairs);

// The plain steps, out of line: FinishPair and then a refill; the escape of DecodeRowCodes with
// its refills; DecodeRowPairs and DecodeRowCodes themselves.
template <typename Order>
std::uint32_t FinishPairAndRefill(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                  std::uint32_t pair, std::uint32_t next);
template <typename Order>
std::uint32_t EscapeAndRefill(BitWindow& w, const Escape& escape, std::uint32_t pair,
                              std::uint32_t next);
template <typename Order>
std::uint32_t RowPairsOutOfLine(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                std::uint8_t* out, std::uint32_t pairs);
template <typename Order>
std::uint32_t RowCodesOutOfLine(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                std::uint8_t* out, std::uint32_t pairs);

#define DRK_DECLARE_SSE2_ROWS(Order)                                                             \
  extern template std::uint32_t DecodeRowPairsSse2<Order>(                                       \
      BitWindow&, const DecodeTables&, const Escape&, std::uint32_t&, std::uint32_t,             \
      std::uint8_t*, std::uint32_t);                                                             \
  extern template std::uint32_t DecodeRowCodesSse2<Order>(                                       \
      BitWindow&, const DecodeTables&, const Escape&, std::uint32_t&, std::uint32_t,             \
      std::uint8_t*, std::uint32_t);                                                             \
  extern template std::uint32_t FinishPairAndRefill<Order>(                                      \
      BitWindow&, const DecodeTables&, const Escape&, std::uint32_t, std::uint32_t);             \
  extern template std::uint32_t EscapeAndRefill<Order>(BitWindow&, const Escape&, std::uint32_t, \
                                                       std::uint32_t);                           \
  extern template std::uint32_t RowPairsOutOfLine<Order>(                                        \
      BitWindow&, const DecodeTables&, const Escape&, std::uint32_t&, std::uint32_t,             \
      std::uint8_t*, std::uint32_t);                                                             \
  extern template std::uint32_t RowCodesOutOfLine<Order>(                                        \
      BitWindow&, const DecodeTables&, const Escape&, std::uint32_t&, std::uint32_t,             \
      std::uint8_t*, std::uint32_t);
DRK_DECLARE_SSE2_ROWS(Yuy2Order)
DRK_DECLARE_SSE2_ROWS(UyvyOrder)
#undef DRK_DECLARE_SSE2_ROWS

}  // namespace packed_decode

std::uint32_t DecodeToYuy2Sse2(std::uint8_t* destination, const std::uint8_t* source,
                               std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                               std::ptrdiff_t stride, const DecodeTables* decodeTables,
                               const ConversionTables* conversionTables, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound);
std::uint32_t DecodeToUyvySse2(std::uint8_t* destination, const std::uint8_t* source,
                               std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                               std::ptrdiff_t stride, const DecodeTables* decodeTables,
                               const ConversionTables* conversionTables, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound);

}  // namespace drk
