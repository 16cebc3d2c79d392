// SPDX-License-Identifier: BSD-2-Clause
// The 24/32-bit colour arithmetic of the vector forms, written once over a set of 16-bit lane
// operations (`Ops`: SSE2 and SSSE3 on 128 bits, AVX2 on 256 bits, AVX-512 on 512 bits, where
// every operation below works within 128-bit parts, so every width computes the same lanes).
//
// The vector forms do not read the 24/32-bit block pixel by pixel: they compute what its builder
// (BuildPackedRgbTable) stores there, from the same fixed-point formulas, exactly:
//   L(i)  = clamp((4751 i - 73968) >> 12, 0, 255)   = clamp(mulhrs(8 (i - 16), 4751), 0, 255)
//   c(i)  = clamp((4645 x + 2048) >> 12, -128, 127) = clamp(mulhrs(8 x, 4645), -128, 127),
//           x = i - 128 for i >= 128, i - 127 below
//   BU, GU, GV, RV (c) = (k c + 2048) >> 12         = mulhrs(8 c, k)
// where mulhrs(a, b) = (a b + 2^14) >> 15 is the rounding high multiply, which equals (k c +
// 2048) >> 12 when a = 8 c. The one value of the block that depends on a setting, the white limit
// (luma bytes at or above it are white), is read from the block itself (WhiteOf*).
//
//   Mmx result    each of B, G, R is clamp(luma term + chroma term, 0, 255) with the luma term
//                 L(y), or white (255 whatever the chroma) at or above the white limit.
//   plain result  the guard-bit packed word of the C form, field by field: blue = (BU + h) mod
//                 1024, green = (GU + GV + h) mod 1024 with its carry out of bit 11 added to red,
//                 red = (RV + h + carry) mod 1024 (fields of 10 bits, two's complement terms; h =
//                 L(y), or 383 at or above the white limit); each field then through the clamp
//                 table: 0-253 as they are, 254-511 to 254, 512-1023 to 0.
//
// Everything here has internal linkage: each vector file gets its own copy, built with its flags.
#pragma once

#include <cstdint>

#include "convert/kernels.h"
#include "convert/rgb.h"
#include "convert/x86/any_row.h"

namespace drk::x86 {
namespace {

// The white limit of a block (235 or 255; 256 when no luma byte is white).
inline std::int16_t WhiteOfWords(const ConversionTables* tables) {
  const auto* t = reinterpret_cast<const PackedRgbTables*>(tables);
  if (t->yWords[235][0] > 255) return 235;
  return t->yWords[255][0] > 255 ? 255 : 256;
}
inline std::int16_t WhiteOfPacked(const ConversionTables* tables) {
  const auto* t = reinterpret_cast<const PackedRgbTables*>(tables);
  constexpr std::uint32_t kWhiteField = 383;
  if ((t->yPacked[235] & 0x3FF) == kWhiteField) return 235;
  return (t->yPacked[255] & 0x3FF) == kWhiteField ? 255 : 256;
}

// The luma term L(y) of each 16-bit lane's low byte as 8 y (`y8`, from the byte multiply-add
// with the coefficients (8, 0)). L(y) for y below 16 is L(16) = 0, so a saturating subtraction
// stands for the lower clamp. The upper clamp (255) only matters for luma bytes from 237 up that
// are not white, so a block whose white limit is at most 236 (the default, 235) goes without it
// (kCapped false): every value it would change is whitened after.
template <typename Ops, bool kCapped>
typename Ops::V LumaOf(typename Ops::V y8) {
  const typename Ops::V l = Ops::MulHrs(Ops::SubSatU16(y8, Ops::Set16(128)), Ops::Set16(4751));
  if constexpr (kCapped) {
    return Ops::Min16(l, Ops::Set16(255));
  } else {
    return l;
  }
}

// `raised` in the lanes whose 8 y is above `whiteBelow8` (8 times the last luma below the white
// limit), `luma` (below `raised`) elsewhere. A level whose comparisons give masks selects with
// them (Ops::SelectGt16).
template <typename Ops>
typename Ops::V Whiten(typename Ops::V luma, typename Ops::V y8, typename Ops::V whiteBelow8,
                       std::int16_t raised) {
  if constexpr (requires { Ops::SelectGt16(y8, whiteBelow8, luma, luma); }) {
    return Ops::SelectGt16(y8, whiteBelow8, Ops::Set16(raised), luma);
  } else {
    return Ops::Max16(luma, Ops::And(Ops::CmpGt16(y8, whiteBelow8), Ops::Set16(raised)));
  }
}

// The expanded chroma c of each 16-bit lane's high byte (U of the first pixel of a pair, V of the
// second), in 16-bit lanes. With x the centred byte (i - 128 from 128 up, i - 127 below), c is
// clamp(mulhrs(8 x, 4645), -128, 127); mulhrs(8 x, 4645) is monotonic in x and reaches 127 at
// x = 112 and -128 at x = -113, so clamping x to [-113, 112] first gives the same c. Both sides
// of x come from the byte with saturating byte arithmetic, side by side in one lane: the byte in
// both halves, the low one inverted (255 - i), then
//   p = sat(min(i + 15, 255) - 143) = min(i - 128, 112) from 128 up, 0 below,
//   q = sat(min(255 - i + 14, 255) - 142) = min(127 - i, 113) below 128, 0 from 128 up,
// and x clamped is p - q, as 8 x through the byte multiply-add with the coefficients (-8, 8).
// Chains of dependent operations are what bound the narrower levels, so this path is kept short.
template <typename Ops>
typename Ops::V ChromaOf(typename Ops::V pairs) {
  using V = typename Ops::V;
  const V both =
      Ops::Shuffle8(pairs, Ops::Mask(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15));
  const V inverted = Ops::Xor(both, Ops::Set16(0x00FF));
  const V qp = Ops::SubSatU8(Ops::AddSatU8(inverted, Ops::Set16(15 << 8 | 14)),
                             Ops::Set16(static_cast<std::int16_t>(143 << 8 | 142)));
  const V x8 = Ops::Maddubs(qp, Ops::Set16(0x08F8));  // low byte times -8, high byte times 8
  return Ops::MulHrs(x8, Ops::Set16(4645));
}

// The chroma terms of each pair from its [c(U), c(V)] lanes: [BU, RV] and [GU, GV]. Each term
// (k c + 2048) >> 12 is mulhrs(c, 8 k) when 8 k fits a 16-bit lane (GU and GV); BU and RV, with k
// above 4095, are c + mulhrs(c, 8 (k - 4096)), the 4096 c part being exact.
template <typename Ops>
void ChromaTermsOf(typename Ops::V pairs, typename Ops::V& blueRed, typename Ops::V& green) {
  const typename Ops::V c = ChromaOf<Ops>(pairs);
  blueRed = Ops::Add16(c, Ops::MulHrs(c, Ops::Set32((5743 - 4096) * 8 << 16 | (7258 - 4096) * 8)));
  green = Ops::MulHrs(
      c, Ops::Set32(static_cast<std::int32_t>(static_cast<std::uint32_t>(-2925 * 8 & 0xFFFF) << 16 |
                                              static_cast<std::uint32_t>(-1410 * 8 & 0xFFFF))));
}

// One pair's two 16-bit lanes summed (they fit) and given to both of its pixels: each lane plus
// its neighbour in the pair.
template <typename Ops>
typename Ops::V PairSumPerPixel(typename Ops::V lanes) {
  return Ops::Add16(
      lanes, Ops::Shuffle8(lanes, Ops::Mask(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13)));
}

// Channels as 16-bit lanes (narrowed with unsigned saturation) into B G R 0 words: lo gets
// pixels 0-3 of each 128-bit half, hi pixels 4-7.
template <typename Ops>
void PixelWords(typename Ops::V b, typename Ops::V g, typename Ops::V r, typename Ops::V& lo,
                typename Ops::V& hi) {
  const typename Ops::V bg = Ops::PackUs16(b, g);              // b0-7 g0-7
  const typename Ops::V r0 = Ops::PackUs16(r, Ops::Set16(0));  // r0-7 then zeros
  const typename Ops::V br = Ops::UnpackLo8(bg, r0);           // b0 r0 b1 r1 ...
  const typename Ops::V g0 = Ops::UnpackHi8(bg, r0);           // g0 0 g1 0 ...
  lo = Ops::UnpackLo8(br, g0);
  hi = Ops::UnpackHi8(br, g0);
}

// The Mmx result of four pairs per 128-bit half. At or above the white limit the luma term is
// raised past any chroma term's reach, so the channel saturates to 255.
//
// The multiply-add of bytes reads the 8 y lanes straight out of the pairs, with the coefficients
// (8, 0) on the unsigned Y U / Y V bytes.
template <typename Ops, bool kCapped>
void MmxWords(typename Ops::V pairs, typename Ops::V whiteBelow8, typename Ops::V& lo,
              typename Ops::V& hi) {
  using V = typename Ops::V;
  const V y8 = Ops::Maddubs(pairs, Ops::Set16(0x0008));
  const V h = Whiten<Ops>(LumaOf<Ops, kCapped>(y8), y8, whiteBelow8, 1000);
  V blueRed, green;
  ChromaTermsOf<Ops>(pairs, blueRed, green);
  PixelWords<Ops>(Ops::Add16(h, Ops::DupEven16(blueRed)),
                  Ops::Add16(h, PairSumPerPixel<Ops>(green)), Ops::Add16(h, Ops::DupOdd16(blueRed)),
                  lo, hi);
}

// The plain result of four pairs per 128-bit half: the fields sign-extended from 10 bits, so that
// the unsigned saturation maps 512-1023 to 0, then capped at 254.
template <typename Ops, bool kCapped>
void PlainWords(typename Ops::V pairs, typename Ops::V whiteBelow8, typename Ops::V& lo,
                typename Ops::V& hi) {
  using V = typename Ops::V;
  const V y8 = Ops::Maddubs(pairs, Ops::Set16(0x0008));
  const V h = Whiten<Ops>(LumaOf<Ops, kCapped>(y8), y8, whiteBelow8, 383);
  V blueRed, green;
  ChromaTermsOf<Ops>(pairs, blueRed, green);
  const V field = Ops::Set16(0x3FF);
  // A field's value modulo 1024 needs no masking before the sign extension drops the bits above
  // it; only the green sum's carry out of bit 11 depends on the 10-bit fields themselves.
  const V blue = Ops::Add16(Ops::DupEven16(blueRed), h);
  const V greenSum = Ops::Add16(PairSumPerPixel<Ops>(Ops::And(green, field)), h);
  const V red = Ops::Add16(Ops::Add16(Ops::DupOdd16(blueRed), h), Ops::Srli16(11, greenSum));
  // Shifting the field to the top and back both drops the bits above it and extends its sign.
  auto extend = [](V k) { return Ops::Srai16(6, Ops::Slli16(6, k)); };
  PixelWords<Ops>(extend(blue), extend(greenSum), extend(red), lo, hi);
  const V top = Ops::Set8(static_cast<std::int8_t>(254));
  lo = Ops::MinU8(lo, top);
  hi = Ops::MinU8(hi, top);
}

// The grey result (chroma-disabled frames) of four pairs per 128-bit half: every channel
// min(L(y), 254), what BuildPackedGreyTable stores (that block has no setting to read).
template <typename Ops>
void GreyWords(typename Ops::V pairs, typename Ops::V, typename Ops::V& lo, typename Ops::V& hi) {
  const typename Ops::V y = Ops::And(pairs, Ops::Set16(0x00FF));
  const typename Ops::V l =
      Ops::Min16(Ops::MulHrs(Ops::Slli16(3, Ops::SubSatU16(y, Ops::Set16(16))), Ops::Set16(4751)),
                 Ops::Set16(254));
  PixelWords<Ops>(l, l, l, lo, hi);
}

// Four pixels' B G R 0 words into their 12 bytes of 24-bit colour (the last four bytes zero).
template <typename Ops>
typename Ops::V Compact24(typename Ops::V q) {
  return Ops::Shuffle8(q,
                       Ops::Mask(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
}

// The colour rows of one vector width: `Stores` has Store24, Store32 (fourth byte 0) and
// Store32KeepFourth, each taking a vector's lo and hi words and whether it is the call's last,
// and Load24 and Load32, the loads of the 24- and 32-bit rows' input (they may reorder the pairs
// to suit the stores). A level whose masks finish a row (`Stores` has LoadPart, the load of the
// last 1 to kPairs - 1 pairs) gives its stores the pairs left in the call from the vector on
// instead, fewer than kPairs for that last part; the other levels hand the rest of a row to the
// C form (AnyRow).
enum class Result { kPlain, kMmx, kGrey };

template <typename Ops, typename Stores>
struct ColourRows {
  using V = typename Ops::V;
  static constexpr std::uint32_t kPairs = sizeof(V) / 4;  // pairs per vector
  static constexpr bool kMaskedTail = requires(const std::uint8_t* p) { Stores::LoadPart(p, 1u); };

  template <Result kResult, bool kCapped>
  static void Words(V group, V whiteBelow8, V& lo, V& hi) {
    if constexpr (kResult == Result::kMmx) {
      MmxWords<Ops, kCapped>(group, whiteBelow8, lo, hi);
    } else if constexpr (kResult == Result::kPlain) {
      PlainWords<Ops, kCapped>(group, whiteBelow8, lo, hi);
    } else {
      GreyWords<Ops>(group, whiteBelow8, lo, hi);
    }
  }

  // Everything the loop calls is inlined into it: a call per vector would pass the vectors and
  // the constants through memory.
  template <Result kResult, bool kCapped, auto Store, std::uint32_t kPairBytes,
            V (*Load)(const std::uint8_t*)>
  [[gnu::flatten]] static void Loop(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                                    std::int16_t white) {
    // 8 times the last luma below the white limit, for the lanes of 8 y.
    const V whiteBelow8 = Ops::Set16(static_cast<std::int16_t>(8 * (white - 1)));
    std::uint32_t i = 0;
    for (; i + kPairs <= pairs; i += kPairs, in += 4 * kPairs, out += kPairs * kPairBytes) {
      V lo, hi;
      Words<kResult, kCapped>(Load(in), whiteBelow8, lo, hi);
      if constexpr (kMaskedTail) {
        Store(out, lo, hi, pairs - i);
      } else {
        Store(out, lo, hi, i + kPairs == pairs);
      }
    }
    if constexpr (kMaskedTail) {
      if (i == pairs) return;
      V lo, hi;
      Words<kResult, kCapped>(Stores::LoadPart(in, pairs - i), whiteBelow8, lo, hi);
      Store(out, lo, hi, pairs - i);
    }
  }

  template <Result kResult, auto Store, std::uint32_t kPairBytes, V (*Load)(const std::uint8_t*)>
  static void Steps(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs,
                    const ConversionTables* tables) {
    const std::int16_t white = kResult == Result::kMmx     ? WhiteOfWords(tables)
                               : kResult == Result::kPlain ? WhiteOfPacked(tables)
                                                           : 256;
    if (kResult == Result::kGrey || white <= 236) {
      Loop<kResult, false, Store, kPairBytes, Load>(in, out, pairs, white);
    } else {
      Loop<kResult, true, Store, kPairBytes, Load>(in, out, pairs, white);
    }
  }

  // A whole row: the steps alone where they finish it, else the steps and the C form.
  template <std::uint32_t kPairBytes, RgbRow kSteps, RgbRow kTail>
  static constexpr RgbRow Row() {
    if constexpr (kMaskedTail) {
      return kSteps;
    } else {
      return AnyRow<kPairs, 4, kPairBytes>::template Rgb<kSteps, kTail>;
    }
  }

  static void Init(ConvertKernels* k) {
    using R = Result;
    using S = Stores;
    k->rgb[kRgb24] = Row<6, Steps<R::kPlain, S::Store24, 6, S::Load24>, Yuy2ToRgb24_C>();
    k->rgb[kRgb24Mmx] = Row<6, Steps<R::kMmx, S::Store24, 6, S::Load24>, Yuy2ToRgb24Mmx_C>();
    k->rgb[kRgb32] = Row<8, Steps<R::kPlain, S::Store32KeepFourth, 8, S::Load32>, Yuy2ToRgb32_C>();
    k->rgb[kRgb32ZeroFourth] =
        Row<8, Steps<R::kPlain, S::Store32, 8, S::Load32>, Yuy2ToRgb32ZeroFourth_C>();
    k->rgb[kRgb32Mmx] = Row<8, Steps<R::kMmx, S::Store32, 8, S::Load32>, Yuy2ToRgb32Mmx_C>();
    k->rgb[kRgb24Grey] = Row<6, Steps<R::kGrey, S::Store24, 6, S::Load24>, Yuy2ToRgb24Grey_C>();
    k->rgb[kRgb32Grey] = Row<8, Steps<R::kGrey, S::Store32, 8, S::Load32>, Yuy2ToRgb32Grey_C>();
  }
};

}  // namespace
}  // namespace drk::x86
