// SPDX-License-Identifier: BSD-2-Clause
// The one tail rule of the vector forms: a vector form converts whole steps of kStep units, and
// AnyRow runs it on the largest such prefix of a row and the entry's C form on the rest, so that
// no vector form carries tail code and every width gives the C form's bytes. kInBytes and
// kOutBytes are the bytes one unit reads from each source row and writes to each output.
//
// Included only by the vector files; every routine it instantiates takes internal linkage from
// the vector form it wraps.
#pragma once

#include <cstdint>

#include "convert/kernels.h"

namespace drk::x86 {

template <std::uint32_t kStep, std::uint32_t kInBytes, std::uint32_t kOutBytes>
struct AnyRow {
  static_assert((kStep & (kStep - 1)) == 0, "steps are powers of two");

  template <RgbRow kSteps, RgbRow kTail>
  static void Rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                  const ConversionTables* tables) {
    const std::uint32_t whole = count & ~(kStep - 1);
    if (whole != 0) kSteps(in, out, whole, tables);
    if (whole != count)
      kTail(in + kInBytes * whole, out + kOutBytes * whole, count - whole, tables);
  }

  template <PackedRow kSteps, PackedRow kTail>
  static void Packed(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t whole = count & ~(kStep - 1);
    if (whole != 0) kSteps(in, out, whole);
    if (whole != count) kTail(in + kInBytes * whole, out + kOutBytes * whole, count - whole);
  }

  // `bottom` and `second` may be null for the rows that do not use them.
  template <PlanarRow kSteps, PlanarRow kTail>
  static void Planar(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* first,
                     std::uint8_t* second, std::uint32_t count) {
    const std::uint32_t whole = count & ~(kStep - 1);
    if (whole != 0) kSteps(top, bottom, first, second, whole);
    if (whole == count) return;
    const std::uint32_t in = kInBytes * whole, out = kOutBytes * whole;
    kTail(top + in, bottom != nullptr ? bottom + in : nullptr, first + out,
          second != nullptr ? second + out : nullptr, count - whole);
  }
};

}  // namespace drk::x86
