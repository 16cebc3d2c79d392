// SPDX-License-Identifier: BSD-2-Clause
// The encoder round-trip check shared by the synthetic and the photographic encoder tests.
#include "tests/encode/round_trip.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "decode/decode_tables.h"
#include "decode/decoder.h"
#include "decode/frame_header.h"
#include "tests/decode/decode_reference.h"
#include "tests/support/scoped_setting.h"

namespace drk::test {
namespace {

// The picture row that row i of field f lands on.
int RowOf(int f, int i, int rows, bool split, bool split3D) {
  // Here rows is the full picture height and f is 0, so the payload order is the picture order.
  if (!split) return i;
  // For a split frame rows counts one field, half the picture. With 240 picture rows and rows 120,
  // Split3D puts field 1 bottom up in the lower half: i = 0 lands on 239 and i = 119 on 120.
  // Otherwise the fields interleave, and i = 0 of field 1 lands on row 1.
  return split3D ? (f == 0 ? i : 2 * rows - 1 - i) : 2 * i + f;
}

// The grid value nearest `source` for a step of `step`, the largest being 256 - step.
int NearestOnGrid(int source, int step) {
  // The top matters near 255: with step 8 a source of 255 gives lower 248, and although 256 is
  // nearer it lies above the top of 248, so 248 stays.
  const int top = 256 - step;
  const int lower = source / step * step;
  int best = lower > top ? top : lower;
  // The strict comparison keeps the lower value on a tie: source 4 with step 8 gives 0, not 8.
  if (lower + step <= top && std::abs(lower + step - source) < std::abs(best - source)) {
    best = lower + step;
  }
  return best;
}

// True when `value` is a grid value (a multiple of `step`, at most 256 - step) as near to `source`
// as any other: ties between two grid values allow either.
bool IsNearestOnGrid(int value, int source, int step) {
  // Distances are compared rather than values, so for source 4 and step 8 both 0 and 8 pass.
  return value % step == 0 && value <= 256 - step &&
         std::abs(value - source) == std::abs(NearestOnGrid(source, step) - source);
}

// Both decoders are held to recon first; after that only recon needs comparing with the source,
// byte by byte.
void CheckCoded(const std::vector<std::uint8_t>& picture, int width, int height,
                const EncodeOptions& options, const std::vector<std::uint8_t>& frame,
                const std::vector<std::uint8_t>& recon) {
  const auto mode = static_cast<std::uint32_t>(options.mode);
  const bool split = options.splitFields;
  const std::uint8_t* payload = frame.data() + kFrameHeaderSize;
  const std::uint8_t* end = frame.data() + frame.size();
  // The zero fill counts: bytes the decoder leaves alone must compare equal to the zeros that
  // recon holds where nothing is coded.
  std::vector<std::uint8_t> decoded(recon.size(), 0);
  {
    EXPECT_EQ(DecodeFields(DecodeToYuy2, split, options.split3D, mode, decoded.data(), payload,
                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           2 * static_cast<std::ptrdiff_t>(width),
                           &DecodeTablesFor(kOutputYuy2, mode), nullptr, end),
              0);
  }
  EXPECT_TRUE(decoded == recon) << "decoder output differs from the reconstruction";
  std::vector<std::uint8_t> reference(recon.size(), 0);
  EXPECT_TRUE(
      ReferenceDecodeFrame(reference.data(), payload, end, static_cast<std::uint32_t>(width),
                           static_cast<std::uint32_t>(height), split, options.split3D, mode, mode));
  EXPECT_TRUE(reference == recon) << "reference decoder differs from the reconstruction";

  // The mode is the number of bits kept per component: mode 5 gives a step of 8, and so a largest
  // value of 248.
  const int step = 1 << (8 - options.mode);
  // Halving drops the last row of an odd height: with 241 rows split, each field has 120, and row
  // 240 is never marked as coded.
  const int rows = split ? height / 2 : height;
  std::vector<bool> coded(recon.size(), false);
  for (int f = 0; f < (split ? 2 : 1); ++f) {
    for (int i = 0; i < rows; ++i) {
      const std::size_t row = static_cast<std::size_t>(RowOf(f, i, rows, split, options.split3D));
      // Pixels are coded in pairs of 4 bytes, so an odd width leaves its last pixel out: width 321
      // marks 640 of the row's 642 bytes.
      for (int b = 0; b < width / 2 * 4; ++b) coded[row * 2 * width + b] = true;
    }
  }
  int bad = 0;
  // Stops after five bad bytes, so a wholly wrong picture does not flood the log.
  for (std::size_t i = 0; i < recon.size() && bad < 5; ++i) {
    const bool ok = coded[i] ? IsNearestOnGrid(recon[i], picture[i], step) : recon[i] == 0;
    if (!ok) {
      ++bad;
      ADD_FAILURE() << "byte " << i << (coded[i] ? " (coded)" : " (not coded)") << ": source "
                    << int{picture[i]} << " reconstructed " << int{recon[i]};
    }
  }
}

void CheckPacked411(const std::vector<std::uint8_t>& picture, int width, int height,
                    const EncodeOptions& options, const std::vector<std::uint8_t>& frame,
                    const std::vector<std::uint8_t>& recon) {
  // Four pixels take one 32-bit word, hence one byte per pixel. This has to be fatal, because the
  // loops below read the payload by offsets with no further bound check.
  ASSERT_EQ(frame.size(), kFrameHeaderSize + static_cast<std::size_t>(width) * height);
  const bool split = options.splitFields;
  const int rows = split ? height / 2 : height;
  std::vector<std::uint8_t> expanded(recon.size(), 0);
  const std::uint8_t* in = frame.data() + kFrameHeaderSize;
  for (int f = 0; f < (split ? 2 : 1); ++f) {
    // The input moves on by a full width per row, even when width is not a multiple of 4 and the
    // last bytes hold no whole group.
    for (int i = 0; i < rows; ++i, in += width) {
      const std::size_t row = static_cast<std::size_t>(RowOf(f, i, rows, split, options.split3D));
      for (int g = 0; g < width / 4; ++g) {
        // The word is little-endian. The cast on the top byte keeps its shift out of the sign bit
        // of int.
        const std::uint32_t word = in[4 * g] | in[4 * g + 1] << 8 | in[4 * g + 2] << 16 |
                                   static_cast<std::uint32_t>(in[4 * g + 3]) << 24;
        // Luma sits in bits 0-4, 5-9, 16-20 and 21-25, with V in 10-15 and U in 26-31. Multiplying
        // by 8 restores the scale, so 31 becomes 248.
        const std::uint8_t y[4] = {static_cast<std::uint8_t>((word & 31) * 8),
                                   static_cast<std::uint8_t>((word >> 5 & 31) * 8),
                                   static_cast<std::uint8_t>((word >> 16 & 31) * 8),
                                   static_cast<std::uint8_t>((word >> 21 & 31) * 8)};
        const auto u = static_cast<std::uint8_t>((word >> 26) * 4);
        const auto v = static_cast<std::uint8_t>((word >> 10 & 63) * 4);
        std::uint8_t* out = &expanded[row * 2 * width + 8 * g];
        // One U and one V serve all four pixels, so each is written twice in the YUY2 order.
        const std::uint8_t pixels[8] = {y[0], u, y[1], v, y[2], u, y[3], v};
        const std::uint8_t* src = &picture[row * 2 * width + 8 * g];
        for (int b = 0; b < 8; ++b) {
          out[b] = pixels[b];
          if (b % 2 == 0) {
            EXPECT_TRUE(IsNearestOnGrid(out[b], src[b], 8)) << "luma of row " << row;
          }
        }
        // The mean rounds up: samples 10 and 13 give 12. Chroma has 6 bits, hence a step of 4
        // where luma has 8.
        EXPECT_TRUE(IsNearestOnGrid(u, (src[1] + src[5] + 1) / 2, 4)) << "U of row " << row;
        EXPECT_TRUE(IsNearestOnGrid(v, (src[3] + src[7] + 1) / 2, 4)) << "V of row " << row;
      }
    }
  }
  EXPECT_TRUE(expanded == recon) << "expanded payload differs from the reconstruction";
}

}  // namespace

std::size_t CheckRoundTrip(const std::vector<std::uint8_t>& picture, int width, int height,
                           const EncodeOptions& options) {
  // The trace also covers failures raised inside the helpers called below, which do not print the
  // options themselves.
  SCOPED_TRACE(testing::Message() << width << "x" << height << " mode " << options.mode << " split "
                                  << options.splitFields << " Split3D " << options.split3D);
  std::vector<std::uint8_t> frame, recon;
  std::string error;
  if (!EncodeFrame(picture.data(), width, height, options, &frame, &recon, &error)) {
    ADD_FAILURE() << "refused: " << error;
    return 0;
  }
  FrameHeader header{};
  EXPECT_TRUE(ReadFrameHeader(frame.data(), frame.size(), &header));
  EXPECT_EQ(Mode(header.flags), static_cast<std::uint32_t>(options.mode));
  EXPECT_EQ((header.flags & FrameFlag::SplitFields) != 0, options.splitFields);
  EXPECT_EQ(header.flags & FrameFlag::MarkBits, options.markBits);
  EXPECT_EQ(header.width, width);
  EXPECT_EQ(header.height, height);
  EXPECT_EQ(recon.size(), picture.size());
  // The expectation above does not stop the function, and the helpers index picture and recon with
  // the same offsets, so unequal sizes must end here.
  if (recon.size() != picture.size()) return 0;
  // The check is chosen by the mode read back from the frame, not by the one in the options.
  switch (ModeInfoFor(Mode(header.flags)).payload) {
    case PayloadKind::Coded:
      CheckCoded(picture, width, height, options, frame, recon);
      break;
    case PayloadKind::Packed411:
      CheckPacked411(picture, width, height, options, frame, recon);
      break;
    case PayloadKind::Yuy2:
      EXPECT_TRUE(std::equal(picture.begin(), picture.end(), frame.begin() + kFrameHeaderSize));
      EXPECT_EQ(frame.size(), kFrameHeaderSize + picture.size());
      EXPECT_TRUE(recon == picture);
      break;
    case PayloadKind::None:
      ADD_FAILURE() << "mode 0 frame";
      break;
  }
  // The size is returned even when expectations failed, so a nonzero result means only that a
  // frame was made and its reconstruction had the right size.
  return frame.size();
}

}  // namespace drk::test
