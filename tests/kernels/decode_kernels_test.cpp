// SPDX-License-Identifier: BSD-2-Clause
// The decoders' tables checked level by level against their C entries: every writer a level
// changed, at precisions 5, 6 and 7, on random code streams (mostly decoded code by code) and on
// encoded smooth pictures (mostly one look-up per pair), bit offsets 0 and 5, one to several rows
// in both row directions, whole and cut-short streams ending on the last byte of a page. Output
// bytes with their guards, bits consumed and predictor state must all be equal.
#include <gtest/gtest.h>

#include <memory>

#include "decode/decode_kernels.h"
#include "decode/decode_tables.h"
#include "decode/frame_header.h"
#include "encode/encoder.h"
#include "tests/convert/rgb_test_support.h"
#include "tests/kernels/kernel_check.h"

namespace drk {
namespace {

using kernel_check::FillRandom;
using kernel_check::FirstDifference;
using kernel_check::GuardedOutput;
using kernel_check::PageEndBytes;
using platform::CpuLevel;

// Runs each decoder entry's C form and its vector forms on identical input and compares all they
// leave behind. The test walks the entries through CheckEntry, and for each form builds a stream,
// either random bytes or the payload of an encoded picture, then decodes it twice into two outputs
// seeded alike. The tables both runs share are built on first use and kept for the whole process,
// indexed by output mode and precision, so a precision must stay below 8.
const DecodeTables& TablesFor(std::uint32_t outputMode, std::uint32_t precision) {
  static std::unique_ptr<DecodeTables> tables[kOutputModeCount][8];
  std::unique_ptr<DecodeTables>& slot = tables[outputMode][precision];
  if (!slot) {
    slot = std::make_unique<DecodeTables>();
    FillDecodeTables(slot.get(), precision, outputMode);
  }
  return *slot;
}

// Null for the output modes other than the three RGB ones; both runs of a case get the same
// pointer.
const ConversionTables* ConversionFor(std::uint32_t outputMode) {
  if (outputMode == kOutputRgb16) return test::DefaultTables().Rgb565();
  if (outputMode == kOutputRgb24 || outputMode == kOutputRgb32)
    return test::DefaultTables().Packed();
  return nullptr;
}

// Output bytes for two pixels, the unit from which the test works out its row length.
std::size_t PairBytes(std::uint32_t outputMode) {
  return outputMode == kOutputRgb24 ? 6 : (outputMode == kOutputRgb32 ? 8 : 4);
}

// A smooth picture (gradients with a little noise), encoded at `precision`: its payload.
std::vector<std::uint8_t> SmoothPayload(std::mt19937& random, std::uint32_t width,
                                        std::uint32_t rows, int precision) {
  std::vector<std::uint8_t> picture(2 * std::size_t{width} * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t x = 0; x < 2 * width; ++x) {
      // Even bytes ramp along the row and by 3 per row; odd bytes stay in 128 to 159 before the
      // noise. The cast wraps the ramp: at row 0, x = 512 the base of 256 is stored as 0, plus
      // noise of 0 to 2.
      const std::uint32_t base = (x % 2 == 0) ? (x / 2 + 3 * r) : 128 + (x / 4) % 32;
      picture[r * 2 * width + x] = static_cast<std::uint8_t>(base + random() % 3);
    }
  }
  EncodeOptions options;
  options.mode = precision;
  std::vector<std::uint8_t> frame;
  std::string error;
  const int height = static_cast<int>(rows);
  if (!EncodeFrame(picture.data(), static_cast<int>(width), height, options, &frame, nullptr,
                   &error)) {
    // ASSERT macros need a function returning void, so the failure is recorded here without ending
    // the test.
    ADD_FAILURE() << error;
    return {};
  }
  return std::vector<std::uint8_t>(frame.begin() + kFrameHeaderSize, frame.end());
}

struct Decoded {
  std::uint32_t bits;
  PredictorState predictor;
};

TEST(DecodeKernels, EveryWriterMatchesItsCEntry) {
  // One generator feeds all the cases in turn, so a case's input depends on the draws made before
  // it.
  std::mt19937 random(612);
  std::uint32_t checked = 0;
  for (std::uint32_t mmx = 0; mmx < 2; ++mmx) {
    for (std::uint32_t mode = 0; mode < kOutputModeCount; ++mode) {
      const char* name = kDecoderNames[mmx][mode];
      kernel_check::CheckEntry(
          [mmx, mode](CpuLevel l) { return DecodeKernelsFor(l).writer[mmx][mode]; },
          [&](Decoder reference, Decoder form, CpuLevel level) {
            for (int precision : {5, 6, 7}) {
              const DecodeTables& tables = TablesFor(mode, static_cast<std::uint32_t>(precision));
              for (std::uint32_t width : {4u, 5u, 34u, 67u, 130u, 1280u}) {
                for (std::uint32_t rows : {1u, 3u}) {
                  for (int kind = 0; kind < 4; ++kind) {
                    // 0, 1: random codes, whole and cut short; 2, 3: an encoded picture, likewise.
                    std::vector<std::uint8_t> payload;
                    if (kind < 2) {
                      payload.resize(8 * std::size_t{width} * rows + 16);
                      FillRandom(random, payload.data(), payload.size());
                    } else {
                      payload = SmoothPayload(random, width, rows, precision);
                    }
                    // Cut before the guarded copy is made, so the shortened end is what touches
                    // the inaccessible page and a read beyond it faults. At width 4 and one row,
                    // 48 random bytes become 16.
                    if (kind % 2 == 1) payload.resize(payload.size() / 3);
                    PageEndBytes stream(payload.size());
                    ASSERT_TRUE(stream.ok());
                    std::copy(payload.begin(), payload.end(), stream.data());
                    // An encoded payload is read from its first bit; random bits can be entered in
                    // the middle of a byte.
                    const std::uint32_t bitOffset = kind < 2 ? 5 : 0;
                    const bool bottomUp = (random() & 1) != 0;
                    // An odd width counts its whole pairs only. The 3 extra bytes make the row
                    // length odd, so successive rows start at differing alignments, and they
                    // expose writes between rows.
                    const auto rowBytes =
                        static_cast<std::ptrdiff_t>(PairBytes(mode) * (width / 2) + 3);
                    const std::ptrdiff_t stride = bottomUp ? -rowBytes : rowBytes;
                    // Bottom-up decoding starts at the last row in memory: with 3 rows of 105
                    // bytes the rows begin at 210, 105 and 0.
                    const std::ptrdiff_t first = bottomUp ? rowBytes * (rows - 1) : 0;
                    const std::uint32_t seed = random();
                    const PredictorState start = kind < 2 ? random() : 0;
                    GuardedOutput expected(static_cast<std::size_t>(rowBytes) * rows, seed);
                    GuardedOutput actual(static_cast<std::size_t>(rowBytes) * rows, seed);
                    const std::uint8_t* end = stream.data() + payload.size();
                    // Each run has its own predictor, begun at the same value, so the first run
                    // cannot influence the second.
                    Decoded want{0, start}, got{0, start};
                    want.bits =
                        reference(expected.data() + first, stream.data(), bitOffset, width, rows,
                                  stride, &tables, ConversionFor(mode),
                                  static_cast<std::uint32_t>(precision), want.predictor, end);
                    got.bits = form(actual.data() + first, stream.data(), bitOffset, width, rows,
                                    stride, &tables, ConversionFor(mode),
                                    static_cast<std::uint32_t>(precision), got.predictor, end);
                    const std::string where =
                        std::string(name) + " at " + platform::CpuLevelName(level) + ", width " +
                        std::to_string(width) + ", " + std::to_string(rows) + " rows, precision " +
                        std::to_string(precision) + ", stream kind " + std::to_string(kind);
                    ASSERT_EQ(got.bits, want.bits) << where << ": bits consumed";
                    ASSERT_EQ(got.predictor, want.predictor) << where << ": predictor state";
                    const std::string difference = FirstDifference(expected, actual);
                    ASSERT_TRUE(difference.empty()) << where << ": " << difference;
                  }
                }
              }
            }
          },
          &checked);
      // A failed ASSERT leaves only the lambda it stands in, so the loops here must stop by
      // themselves.
      if (HasFatalFailure()) return;
    }
  }
  kernel_check::ExpectSomeChecked(checked, CpuLevel::kSsse3);
}

}  // namespace
}  // namespace drk
