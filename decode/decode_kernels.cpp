// SPDX-License-Identifier: BSD-2-Clause
// The decoders' tables, and the row-staged 24/32-bit writers of the vector levels: DecodeToYuy2's
// pair step (decode/decode_packed.h) into a YUY2 buffer of kStagePairs pairs, then one call of a
// colour row of convert/kernels.h for those pairs. Converting a decoded row is what a fused
// decoder's result is defined as, so the bytes are the C entry's; the bits and the predictor state
// are DecodeToYuy2's, since the decoding is its own step.
#include "decode/decode_kernels.h"

#include <algorithm>

#include "convert/kernels.h"
#include "decode/decode_packed.h"
#include "decode/decode_rgb.h"
#include "decode/decode_uyvy.h"
#include "platform/level_tables.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include "decode/x86/rows_sse2.h"
#define DRK_DECODE_X86 1
#endif

namespace drk {
namespace {

using platform::CpuLevel;

// 320 pairs (1280 bytes) fit the first-level cache beside the tables and are a whole number of
// every vector step, so a 1280-pixel row is two full calls of a row.
constexpr std::uint32_t kStagePairs = 320;

#if DRK_DECODE_X86
// The row decoders of the vector levels (decode/x86/rows_sse2.h): DecodeRowPairs's SSE2 form, and
// DecodeRowCodes's on a 64-bit processor. On a 32-bit one the plain DecodeRowCodes: the SSE2 form
// needs the window, its count, the next byte, the output, the component and the two tables' base
// at once, one more than the six registers left beside the frame pointer that the vector
// registers' stack alignment takes, and the window itself goes to the stack (under Wine 2.59-2.68
// against 2.43-2.55 ms a frame at precision 7; with the component in the window's two lowest bits
// and one base, 2.38-2.59).
template <typename Order>
inline constexpr auto kVectorRowPairs = &packed_decode::DecodeRowPairsSse2<Order>;
template <typename Order>
inline constexpr auto kVectorRowCodes = sizeof(void*) < 8
                                            ? &packed_decode::DecodeRowCodes<Order>
                                            : &packed_decode::DecodeRowCodesSse2<Order>;
#endif

template <auto kRowPairs, auto kRowCodes>
std::uint32_t DecodeThroughRow(RgbRow row, std::size_t pairBytes, std::uint8_t* destination,
                               const std::uint8_t* source, std::uint32_t bitOffset,
                               std::uint32_t width, std::uint32_t rows, std::ptrdiff_t stride,
                               const DecodeTables* decodeTables,
                               const ConversionTables* conversionTables, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound) {
  if (rows == 0) return 0;
  const DecodeTables& t = *decodeTables;
  const packed_decode::Escape escape = packed_decode::EscapeOf(mode);
  const std::uint32_t pairs = width / 2;

  BitWindow w = OpenBitWindow(source, bitOffset, endBound);
  auto y0 = static_cast<std::uint8_t>(predictor);
  auto u = static_cast<std::uint8_t>(predictor >> 8);
  auto y = static_cast<std::uint8_t>(predictor >> 16);
  auto v = static_cast<std::uint8_t>(predictor >> 24);

  alignas(64) std::uint8_t stage[4 * kStagePairs];
  std::uint32_t pairsBeforeRefill = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * stride;
    for (std::uint32_t done = 0; done < pairs;) {
      const std::uint32_t n = std::min(kStagePairs, pairs - done);
      packed_decode::DecodeRow<packed_decode::Yuy2Order, kRowPairs, kRowCodes>(
          w, t, escape, mode, pairsBeforeRefill, y0, u, y, v, stage, n);
      row(stage, out + pairBytes * done, n, conversionTables);
      done += n;
    }
    if (Overran(w)) break;
  }
  predictor = static_cast<PredictorState>(std::uint32_t{y0} | std::uint32_t{u} << 8 |
                                          std::uint32_t{y} << 16 | std::uint32_t{v} << 24);
  if (Overran(w)) return 0;
  return ConsumedBits(w);
}

template <CpuLevel kLevel, RgbKernel kRow, std::size_t kPairBytes>
std::uint32_t DecodeStaged(std::uint8_t* destination, const std::uint8_t* source,
                           std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                           std::ptrdiff_t stride, const DecodeTables* decodeTables,
                           const ConversionTables* conversionTables, std::uint32_t mode,
                           PredictorState& predictor, const std::uint8_t* endBound) {
  using packed_decode::Yuy2Order;
#if DRK_DECODE_X86
  return DecodeThroughRow<kVectorRowPairs<Yuy2Order>, kVectorRowCodes<Yuy2Order>>(
#else
  return DecodeThroughRow<&packed_decode::DecodeRowPairs<Yuy2Order>,
                          &packed_decode::DecodeRowCodes<Yuy2Order>>(
#endif
      ConvertKernelsFor(kLevel).rgb[kRow], kPairBytes, destination, source, bitOffset, width, rows,
      stride, decodeTables, conversionTables, mode, predictor, endBound);
}

// From SSE2 on, the Mmx results (whose SSE2 rows beat the lane-by-lane C form); from SSSE3 on,
// the plain ones too.
// From SSE2 on, the packed writers on the vector row decoders.
void VectorPackedWriters(DecodeKernels* k) {
#if DRK_DECODE_X86
  for (Decoder* writers : k->writer) {
    writers[kOutputYuy2] = DecodeToYuy2Sse2;
    writers[kOutputUyvy] = DecodeToUyvySse2;
  }
#else
  (void)k;
#endif
}

// The 16-bit writers convert one table read per pixel (a vector row from AVX2 on, with gathers),
// but on a 32-bit processor decoding a row before converting it keeps the decoding loop's few
// registers free of the conversion's (a 64-bit one does better fused); staged at every level, so
// that each level's row converts.
template <CpuLevel kLevel>
void StageRgb16Writers(DecodeKernels* k) {
  if constexpr (sizeof(void*) < 8) {
    k->writer[0][kOutputRgb16] = DecodeStaged<kLevel, kRgb16, 4>;
    k->writer[1][kOutputRgb16] = DecodeStaged<kLevel, kRgb16Mmx, 4>;
  } else {
    (void)k;
  }
}

template <CpuLevel kLevel>
void StageMmxWriters(DecodeKernels* k) {
  StageRgb16Writers<kLevel>(k);
  k->writer[1][kOutputRgb24] = DecodeStaged<kLevel, kRgb24Mmx, 6>;
  k->writer[1][kOutputRgb32] = DecodeStaged<kLevel, kRgb32Mmx, 8>;
}

template <CpuLevel kLevel>
void StageColourWriters(DecodeKernels* k) {
  StageRgb16Writers<kLevel>(k);
  k->writer[0][kOutputRgb24] = DecodeStaged<kLevel, kRgb24, 6>;
  k->writer[0][kOutputRgb32] = DecodeStaged<kLevel, kRgb32ZeroFourth, 8>;
  k->writer[1][kOutputRgb24] = DecodeStaged<kLevel, kRgb24Mmx, 6>;
  k->writer[1][kOutputRgb32] = DecodeStaged<kLevel, kRgb32Mmx, 8>;
}

}  // namespace

#if DRK_DECODE_X86
namespace packed_decode {

template <typename Order>
std::uint32_t FinishPairAndRefill(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                  std::uint32_t pair, std::uint32_t next) {
  pair = FinishPair<Order>(w, t, escape, pair, next);
  Refill(w);
  return pair;
}

template <typename Order>
std::uint32_t EscapeAndRefill(BitWindow& w, const Escape& escape, std::uint32_t pair,
                              std::uint32_t next) {
  if (w.count < kMaxCodeBits) Refill(w);
  pair = ApplyEscape<Order>(w, escape, pair, next);
  Refill(w);
  return pair;
}

template <typename Order>
std::uint32_t RowPairsOutOfLine(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                std::uint8_t* out, std::uint32_t pairs) {
  return DecodeRowPairs<Order>(w, t, escape, pairsBeforeRefill, last, out, pairs);
}

template <typename Order>
std::uint32_t RowCodesOutOfLine(BitWindow& w, const DecodeTables& t, const Escape& escape,
                                std::uint32_t& pairsBeforeRefill, std::uint32_t last,
                                std::uint8_t* out, std::uint32_t pairs) {
  return DecodeRowCodes<Order>(w, t, escape, pairsBeforeRefill, last, out, pairs);
}

#define DRK_DEFINE_PLAIN_STEPS(Order)                                                             \
  template std::uint32_t FinishPairAndRefill<Order>(BitWindow&, const DecodeTables&,              \
                                                    const Escape&, std::uint32_t, std::uint32_t); \
  template std::uint32_t EscapeAndRefill<Order>(BitWindow&, const Escape&, std::uint32_t,         \
                                                std::uint32_t);                                   \
  template std::uint32_t RowPairsOutOfLine<Order>(BitWindow&, const DecodeTables&, const Escape&, \
                                                  std::uint32_t&, std::uint32_t, std::uint8_t*,   \
                                                  std::uint32_t);                                 \
  template std::uint32_t RowCodesOutOfLine<Order>(BitWindow&, const DecodeTables&, const Escape&, \
                                                  std::uint32_t&, std::uint32_t, std::uint8_t*,   \
                                                  std::uint32_t);
DRK_DEFINE_PLAIN_STEPS(Yuy2Order)
DRK_DEFINE_PLAIN_STEPS(UyvyOrder)
#undef DRK_DEFINE_PLAIN_STEPS

}  // namespace packed_decode

std::uint32_t DecodeToYuy2Sse2(std::uint8_t* destination, const std::uint8_t* source,
                               std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                               std::ptrdiff_t stride, const DecodeTables* decodeTables,
                               const ConversionTables* /*conversionTables*/, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound) {
  using packed_decode::Yuy2Order;
  return packed_decode::DecodePairs<Yuy2Order, kVectorRowPairs<Yuy2Order>,
                                    kVectorRowCodes<Yuy2Order>>(
      destination, source, bitOffset, width, rows, stride, decodeTables, mode, predictor, endBound);
}

std::uint32_t DecodeToUyvySse2(std::uint8_t* destination, const std::uint8_t* source,
                               std::uint32_t bitOffset, std::uint32_t width, std::uint32_t rows,
                               std::ptrdiff_t stride, const DecodeTables* decodeTables,
                               const ConversionTables* /*conversionTables*/, std::uint32_t mode,
                               PredictorState& predictor, const std::uint8_t* endBound) {
  using packed_decode::UyvyOrder;
  return packed_decode::DecodePairs<UyvyOrder, kVectorRowPairs<UyvyOrder>,
                                    kVectorRowCodes<UyvyOrder>>(
      destination, source, bitOffset, width, rows, stride, decodeTables, mode, predictor, endBound);
}
#endif

const char* const kDecoderNames[2][kOutputModeCount] = {
    {"DecodeToYuy2", "DecodeToUyvy", "DecodeToRgb16", "DecodeToRgb24", "DecodeToRgb32"},
    {"DecodeToYuy2Mmx", "DecodeToUyvyMmx", "DecodeToRgb16Mmx", "DecodeToRgb24Mmx",
     "DecodeToRgb32Mmx"},
};

void InitDecodeKernels(DecodeKernels* k, CpuLevel level) {
  *k = DecodeKernels{{
      {DecodeToYuy2, DecodeToUyvy, DecodeToRgb16, DecodeToRgb24, DecodeToRgb32},
      {DecodeToYuy2Mmx, DecodeToUyvyMmx, DecodeToRgb16Mmx, DecodeToRgb24Mmx, DecodeToRgb32Mmx},
  }};
  if (level < CpuLevel::kSse2) return;
  VectorPackedWriters(k);
  StageMmxWriters<CpuLevel::kSse2>(k);
  if (level < CpuLevel::kSsse3) return;
  StageColourWriters<CpuLevel::kSsse3>(k);
  if (level < CpuLevel::kAvx2) return;
  StageColourWriters<CpuLevel::kAvx2>(k);
  if (level < CpuLevel::kAvx512) return;
  StageColourWriters<CpuLevel::kAvx512>(k);
}

const DecodeKernels& DecodeKernelsFor(CpuLevel level) {
  return platform::LevelTable<DecodeKernels, InitDecodeKernels>(level);
}

const DecodeKernels& ActiveDecodeKernels() {
  return platform::ActiveLevelTable<DecodeKernels, InitDecodeKernels>();
}

}  // namespace drk
