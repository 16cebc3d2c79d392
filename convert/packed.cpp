// SPDX-License-Identifier: BSD-2-Clause
// The four packed YUV copies. Each pixel pair is one 32-bit word of the source (Y0, U, Y1, V from
// the lowest byte up) and one of the destination; the transform is a fixed reordering of its bytes,
// done on the word with masks and shifts, with the chroma bytes replaced by 128 in the grey forms.
// These word forms are the C rows of the kernel tables; the frame copies run the rows of the
// active instruction-set level (convert/kernels.h).
#include "convert/packed.h"

#include <bit>
#include <cstring>

#include "convert/kernels.h"

namespace drk {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the pair transforms take byte 0 of a word as its lowest");

// Luma bytes (0 and 2) of a little-endian pair word.
constexpr std::uint32_t kLumaMask = 0x00FF00FF;

struct GreyPair {
  static std::uint32_t Apply(std::uint32_t w) { return (w & kLumaMask) | 0x80008000u; }
};
struct SwapPair {  // Y0 U Y1 V -> U Y0 V Y1
  static std::uint32_t Apply(std::uint32_t w) {
    return (w & kLumaMask) << 8 | (w >> 8 & kLumaMask);
  }
};
struct SwapGreyPair {  // Y0 U Y1 V -> 128 Y0 128 Y1
  static std::uint32_t Apply(std::uint32_t w) { return (w & kLumaMask) << 8 | 0x00800080u; }
};

template <typename Transform>
void ConvertRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  for (std::uint32_t i = 0; i < pairs; ++i) {
    std::uint32_t w;
    std::memcpy(&w, in + 4 * i, 4);
    w = Transform::Apply(w);
    std::memcpy(out + 4 * i, &w, 4);
  }
}

}  // namespace

// The pairs of a row are contiguous on both sides: a straight copy is one memcpy.
void Yuy2ToYuy2_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  std::memcpy(out, in, 4 * static_cast<std::size_t>(pairs));
}
void Yuy2ToYuy2Grey_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  ConvertRow<GreyPair>(in, out, pairs);
}
void Yuy2ToUyvy_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  ConvertRow<SwapPair>(in, out, pairs);
}
void Yuy2ToUyvyGrey_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pairs) {
  ConvertRow<SwapGreyPair>(in, out, pairs);
}

// Rows that follow each other without a gap on both sides are one row of all their pairs.
void Yuy2ToYuy2(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height) {
  if (width % 2 == 0 && stride == 2 * static_cast<std::ptrdiff_t>(width)) {
    ActiveConvertKernels().packed[kYuy2ToYuy2](source, destination, width / 2 * height);
    return;
  }
  ConvertPackedRows(ActiveConvertKernels(), kYuy2ToYuy2, destination, stride, source, width,
                    height);
}

void Yuy2ToYuy2Grey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height) {
  ConvertPackedRows(ActiveConvertKernels(), kYuy2ToYuy2Grey, destination, stride, source, width,
                    height);
}

void Yuy2ToUyvy(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                std::uint32_t width, std::uint32_t height) {
  ConvertPackedRows(ActiveConvertKernels(), kYuy2ToUyvy, destination, stride, source, width,
                    height);
}

void Yuy2ToUyvyGrey(std::uint8_t* destination, std::ptrdiff_t stride, const std::uint8_t* source,
                    std::uint32_t width, std::uint32_t height) {
  ConvertPackedRows(ActiveConvertKernels(), kYuy2ToUyvyGrey, destination, stride, source, width,
                    height);
}

}  // namespace drk
