// SPDX-License-Identifier: BSD-2-Clause
// The tail rule of the frame kernels' vector forms: a vector form works in whole steps of kStep
// units, and these wrappers give the rest of a row to the entry's C form, so that no vector form
// carries tail code and every width gives the C form's bytes. The order of the two parts keeps
// each entry's promise about overlapping rows:
// - the mirror trades whole steps from both ends of the row and leaves the middle to the C form;
// - the 4:1:1 expansion writes from the end of the row towards its start, so the tail comes first;
// - the blends go left to right, steps then tail.
//
// Included only by the vector files; every routine it instantiates takes internal linkage from
// the vector form it wraps.
#pragma once

#include <cstdint>

#include "pipeline/frame_kernels.h"

namespace drk::x86 {

template <std::uint32_t kStep>
struct FrameRow {
  static_assert((kStep & (kStep - 1)) == 0, "steps are powers of two");

  // kSteps trades `pairs / (2 x kStep)` steps from each end.
  template <MirrorRow kSteps, MirrorRow kMiddle>
  static void Mirror(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
    const std::uint32_t ends = pairs / (2 * kStep) * kStep;
    if (ends != 0) kSteps(in, out, pairs);
    if (2 * ends != pairs) kMiddle(in + 4 * ends, out + 4 * ends, pairs - 2 * ends);
  }

  template <Expand411Row kSteps, Expand411Row kTail>
  static void Expand411(const std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
    const std::uint32_t whole = groups & ~(kStep - 1);
    if (whole != groups) kTail(in + 4 * whole, out + 8 * whole, groups - whole);
    if (whole != 0) kSteps(in, out, whole);
  }

  template <BlendRow kSteps, BlendRow kTail>
  static void Blend(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::uint32_t pixels, const std::uint8_t* thirds) {
    const std::uint32_t whole = pixels & ~(kStep - 1);
    if (whole != 0) kSteps(a, b, out, whole, thirds);
    if (whole != pixels)
      kTail(a + 2 * whole, b + 2 * whole, out + 2 * whole, pixels - whole, thirds);
  }
};

}  // namespace drk::x86
