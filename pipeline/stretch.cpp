// SPDX-License-Identifier: BSD-2-Clause
// Stretching frames coded smaller than the stream up to the stream's size: the set-up of a scaling
// slot, the run-length tables, and the stretchers. Every stretcher works from the end of both
// buffers towards their start, so that it can run in place in the intermediate YUY2 buffer: the
// rows at the larger size always end at or after the rows they are made from, and each source unit
// is read before the destination units made from it are written.
//
// Odd stream widths: the pipeline holds a picture of width W in rows of exactly 2 x W bytes, but
// W / 2 pairs fill only 2 x W - 2 of them. The horizontal stretchers therefore write the lone last
// pixel of such a row too: the luma of the row's last written pixel with the U of its pair, so
// that every row of the stretched picture is whole and starts where the next routine expects it.
// The vertical stretchers treat a row as 2 x w bytes, lumas at even offsets and chroma at odd ones,
// which covers the lone pixel of an odd width the same way.
#include "pipeline/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/frame_kernels.h"
#include "pipeline/sequence_blocks.h"
#include "pipeline/stretch_rows.h"
#include "platform/heap.h"

namespace drk {
namespace {

constexpr std::uint32_t kPhaseOne = 1024;  // the run phase counts in 1/1024 of a source interval
constexpr std::uint32_t kMaxRuns = kStretchTableSize - kStretchRunsOffset;

void StretchWidthCore(StretchWidthKernel kernel, const std::uint8_t* source,
                      std::uint8_t* destination, std::uint32_t width, std::uint32_t height,
                      std::uint32_t newWidth, const std::uint8_t* table) {
  const StretchWidthRow stretch = ActiveFrameKernels().stretchWidth[kernel];
  // Rows from the last to the first: in place, each row at the larger size ends at or after the
  // rows above it are read.
  for (std::uint32_t r = height; r-- > 0;) {
    const std::uint8_t* in = source + 2 * static_cast<std::size_t>(width) * r;
    std::uint8_t* row = destination + 2 * static_cast<std::size_t>(newWidth) * r;
    if (!stretch(in, row, width, newWidth, table)) return;
  }
}

void StretchHeightInterpolatedCore(const std::uint8_t* source, std::uint8_t* destination,
                                   std::uint32_t width, std::uint32_t height,
                                   std::uint32_t newHeight, const std::uint8_t* table) {
  if (table == nullptr || height < 2) return;
  const std::uint32_t intervals = std::min(height - 1, kMaxRuns);
  const std::uint8_t* runs = table + kStretchRunsOffset;
  const std::uint8_t* t = table;
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  const FrameKernels& kernels = ActiveFrameKernels();
  std::uint32_t pos = newHeight;  // destination rows not yet written, from the top
  for (std::uint32_t k = 0; k < intervals && pos > 0; ++k) {
    std::uint32_t n = runs[k];
    if (n == 0) return;
    n = std::min(n, pos);
    const std::uint32_t rowA = height - 2 - k;
    const std::uint8_t* A = source + rowBytes * rowA;
    const std::uint8_t* B = A + rowBytes;
    const std::uint32_t d = pos - n;
    std::uint8_t* out = destination + rowBytes * d;
    // Rows of the run from the last to the first: in place, row d may be row A and row d + 1 row
    // B, and each of them is written only after every row made from it; within a row each byte is
    // read before it is written.
    for (std::uint32_t j = n; j-- > 0;) {
      std::uint8_t* o = out + rowBytes * j;
      BlendKernel blend = kBlendKernelCount;
      switch (n * 4 + j) {
        case 2 * 4 + 1:
        case 4 * 4 + 2:
          blend = kBlendHalf;
          break;
        case 3 * 4 + 1:
          blend = kBlendThirdA;
          break;
        case 3 * 4 + 2:
          blend = kBlendThirdB;
          break;
        case 4 * 4 + 1:
          blend = kBlendQuarterA;
          break;
        case 4 * 4 + 3:
          blend = kBlendQuarterB;
          break;
        default:  // the first row of every run is row A itself
          break;
      }
      if (blend != kBlendKernelCount) {
        kernels.blend[blend](A, B, o, width, t);
      } else if (o != A) {
        std::memmove(o, A, rowBytes);
      }
    }
    pos = d;
  }
}

}  // namespace

bool StretchWidthInterpolatedRow_C(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width,
                                   std::uint32_t newWidth, const std::uint8_t* table) {
  // The last two pairs of a source row are not copied; the first of them gives the luma to the
  // right of pair a - 1.
  const std::uint32_t a = std::min(width / 2 - 2, kMaxRuns);
  const std::uint8_t* runs = table + kStretchRunsOffset;
  const std::uint8_t* t = table;  // thirds
  const std::uint32_t outPairs = newWidth / 2;
  std::uint32_t pos = outPairs;  // destination pairs not yet written, from the left
  for (std::uint32_t k = 0; k < a && pos > 0; ++k) {
    std::uint32_t n = runs[k];
    if (n == 0) return false;  // a table that ends early stops the routine
    n = std::min(n, pos);
    const std::uint8_t* p = in + 4 * (a - 1 - k);
    // All reads of this pair are done: its destination pairs may now cover it.
    StretchInterpolatedRun(p, row + 4 * static_cast<std::size_t>(pos - n), n, t);
    if (pos == outPairs) FillLonePixel(row, newWidth);
    pos -= n;
  }
  return true;
}

bool StretchWidthReplicatedRow_C(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width,
                                 std::uint32_t newWidth, const std::uint8_t* /*table*/) {
  const std::uint32_t wholePairs = width / 2;
  const auto r = static_cast<std::uint32_t>(std::ceil(static_cast<double>(newWidth) / width));
  auto x = static_cast<std::uint32_t>(std::ceil(static_cast<double>(newWidth) / r));
  if (x & 1) ++x;
  const std::uint32_t outPairs = newWidth / 2;
  std::uint32_t pos = outPairs;
  for (std::uint32_t g = 0; pos > 0; ++g) {
    const std::uint32_t m = std::min(r, pos);
    // Group g comes from pair x / 2 - 1 - g. From an odd coded width that can be the half pair
    // at the row's end; the row's last whole pair stands in for it.
    const std::uint32_t wanted = x / 2 >= g + 1 ? x / 2 - 1 - g : 0;
    const std::uint8_t* p = in + 4 * std::min(wanted, wholePairs - 1);
    const std::uint8_t y0 = p[0], u = p[1], y1 = p[2], v = p[3];
    std::uint8_t* o = out + 4 * static_cast<std::size_t>(pos - m);
    const std::uint32_t left = m / 2;
    for (std::uint32_t i = 0; i < m; ++i) {
      const std::uint8_t y = i < left ? y0 : y1;
      PutPair(o + 4 * i, y, u, y, v);
    }
    if (pos == outPairs) FillLonePixel(out, newWidth);
    pos -= m;
  }
  return true;
}

bool SetUpStretch(const FrameHeader& header, Decompressor& d, const BITMAPINFOHEADER* input,
                  bool mmx) {
  const int slot = Mode(header.flags) == 1 ? 1 : 0;
  const std::uint16_t codedWidth = header.width;
  const std::uint16_t codedHeight = header.height;
  const auto streamWidth = static_cast<std::uint16_t>(input->biWidth);
  const auto streamHeight = static_cast<std::uint16_t>(input->biHeight);
  ScalingSlot& scaling = d.scaling[slot];
  CodedSize& coded = scaling.codedSize;
  if (coded.width == codedWidth && coded.height == codedHeight &&
      scaling.targetWidth == streamWidth && scaling.targetHeight == streamHeight) {
    return true;
  }
  coded = CodedSize{codedWidth, codedHeight};
  scaling.targetWidth = streamWidth;
  scaling.targetHeight = streamHeight;
  std::uint8_t*& horizontalTable = scaling.tables[kHorizontal];
  std::uint8_t*& verticalTable = scaling.tables[kVertical];
  platform::FreeBlock(horizontalTable);
  platform::FreeBlock(verticalTable);
  horizontalTable = nullptr;
  verticalTable = nullptr;
  bool outOfMemory = false;

  StretchRoutine horizontal = nullptr;
  if (codedWidth < streamWidth) {
    // Below four times the routine interpolates between pairs, so the table counts the pairs of a
    // row without its last two (codedWidth >= 4 in a valid frame).
    if (codedWidth * 4 >= streamWidth && codedWidth >= 4) {
      horizontalTable = BuildStretchTable(codedWidth / 2u - 2u, streamWidth / 2u, &outOfMemory);
    }
    horizontal = horizontalTable == nullptr ? StretchWidthReplicated
                 : mmx                      ? StretchWidthInterpolatedMmx
                                            : StretchWidthInterpolated;
  }
  StretchRoutine vertical = nullptr;
  if (codedHeight < streamHeight) {
    if (codedHeight * 4 >= streamHeight && codedHeight >= 1) {
      verticalTable = BuildStretchTable(codedHeight - 1u, streamHeight, &outOfMemory);
    }
    vertical = verticalTable == nullptr ? StretchHeightReplicated
               : mmx                    ? StretchHeightInterpolatedMmx
                                        : StretchHeightInterpolated;
  }
  if (outOfMemory) {
    // A table that fits could not be had: no routine is set and the next frame tries again.
    platform::FreeBlock(horizontalTable);
    platform::FreeBlock(verticalTable);
    horizontalTable = nullptr;
    verticalTable = nullptr;
    horizontal = vertical = nullptr;
  }
  scaling.routines[kHorizontal] = horizontal;
  scaling.routines[kVertical] = vertical;

  if (horizontal == nullptr && vertical == nullptr) {
    // Nothing to stretch (or no memory to stretch with): the next frame repeats the set-up.
    coded = CodedSize{};
    scaling.targetWidth = 0;
    scaling.targetHeight = 0;
    return !outOfMemory;
  }
  // The stretch runs in the intermediate buffer, which must hold the picture at the stream's size.
  AllocateYuy2Buffer(d, static_cast<std::uint64_t>(streamWidth) * streamHeight * 2 + 4);
  return true;
}

std::uint8_t* BuildStretchTable(std::uint32_t a, std::uint32_t b, bool* outOfMemory) {
  // The runs of `a` intervals must fit behind the thirds table.
  if (a < 1 || a > 65535 || b < 1 || b > 65535 || b / a >= 4 || a > kMaxRuns) return nullptr;
  const std::uint32_t c = a * kPhaseOne / b;  // above 256, since b < 4a
  const std::uint32_t span = a * kPhaseOne;

  // The runs from phase i: each destination unit advances the phase by c; every time it passes a
  // whole interval the units counted so far form the run of that interval. At most `a` are
  // wanted: a phase that makes more is no fit.
  std::uint8_t runs[kMaxRuns];
  auto runsOf = [&](std::uint32_t i) -> std::uint32_t {
    std::uint32_t n = i, remaining = b, count = 0, emitted = 0;
    while (remaining > 0) {
      n += c;
      ++count;
      if (n >= kPhaseOne) {
        n -= kPhaseOne;
        const std::uint32_t run = std::min(count, remaining);
        if (emitted == a) return a + 1;
        runs[emitted++] = static_cast<std::uint8_t>(run);
        remaining -= run;
        count = 0;
      }
    }
    return emitted;
  };
  for (std::uint32_t i = 0; i < kPhaseOne; ++i) {
    if (i > span || (span - i) / c != b || runsOf(i) != a) continue;
    auto* table = static_cast<std::uint8_t*>(platform::AllocateBlock(kStretchTableSize));
    if (table == nullptr) {
      if (outOfMemory != nullptr) *outOfMemory = true;
      return nullptr;
    }
    std::memcpy(table + kStretchRunsOffset, runs, a);
    for (std::uint32_t x = 0; x < kStretchRunsOffset; ++x)
      table[x] = static_cast<std::uint8_t>(x / 3);
    return table;
  }
  return nullptr;
}

void StretchWidthInterpolated(const std::uint8_t* source, std::uint8_t* destination,
                              std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                              const std::uint8_t* table) {
  if (table == nullptr || width / 2 < 3) return;
  StretchWidthCore(kStretchWidthInterpolated, source, destination, width, height, newWidth, table);
}

// The Mmx results of the width interpolator are the plain form's rows; the instruction-set levels
// of the row kernel are its speed.
void StretchWidthInterpolatedMmx(const std::uint8_t* source, std::uint8_t* destination,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                                 const std::uint8_t* table) {
  StretchWidthInterpolated(source, destination, width, height, newWidth, table);
}

void StretchWidthReplicated(const std::uint8_t* source, std::uint8_t* destination,
                            std::uint32_t width, std::uint32_t height, std::uint32_t newWidth,
                            const std::uint8_t* table) {
  if (width / 2 == 0 || newWidth < 2) return;
  StretchWidthCore(kStretchWidthReplicated, source, destination, width, height, newWidth, table);
}

void StretchHeightInterpolated(const std::uint8_t* source, std::uint8_t* destination,
                               std::uint32_t width, std::uint32_t height, std::uint32_t newHeight,
                               const std::uint8_t* table) {
  StretchHeightInterpolatedCore(source, destination, width, height, newHeight, table);
}

void StretchHeightInterpolatedMmx(const std::uint8_t* source, std::uint8_t* destination,
                                  std::uint32_t width, std::uint32_t height,
                                  std::uint32_t newHeight, const std::uint8_t* table) {
  StretchHeightInterpolatedCore(source, destination, width, height, newHeight, table);
}

void StretchHeightReplicated(const std::uint8_t* source, std::uint8_t* destination,
                             std::uint32_t width, std::uint32_t height, std::uint32_t newHeight,
                             const std::uint8_t* /*table*/) {
  if (height == 0 || newHeight == 0) return;
  const auto r = static_cast<std::uint32_t>(std::ceil(static_cast<double>(newHeight) / height));
  const auto e = static_cast<std::uint32_t>(std::ceil(static_cast<double>(newHeight) / r));
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  std::uint32_t pos = newHeight;
  for (std::uint32_t g = 0; pos > 0; ++g) {
    const std::uint32_t m = std::min(r, pos);
    const std::uint32_t from = std::min(e >= g + 1 ? e - 1 - g : 0, height - 1);
    const std::uint8_t* in = source + rowBytes * from;
    // The lowest copy may be the source row itself (in place), so it is written last.
    for (std::uint32_t j = m; j-- > 0;) {
      std::memmove(destination + rowBytes * (pos - m + j), in, rowBytes);
    }
    pos -= m;
  }
}

}  // namespace drk
