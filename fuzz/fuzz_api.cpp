// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: the public interface (drkplay1.h) of the shipped library against its own
// DriverProc. A stream and its frames go through a decoder into one of the outputs it offers,
// delivered into the decoder's buffer, into the caller's planes where the codec writes them, or
// into planes at strides of the caller's; the same frames go through ICM_DECOMPRESS. Every picture
// must be the same bytes, and what the decoder says of a frame the same as its inspection.
//
// Layout: kind byte (bit 0: a YUY2 stream), output byte (one of the decoder's outputs), size byte
// (RGB outputs: shrunk by 1 + its value % 3), planes byte (0: the decoder's buffer, 1: planes where
// the codec writes them, 2: planes 7 bytes wider), width and height (16 bits each, kept to 1-96 and
// 1-72), stream flags (32 bits), chroma bits (32 bits), then frames: a 16-bit size and its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drkplay1/drkplay1.h"
#include "fuzz/fuzz_bytes.h"
#include "tests/api/icm_reference.h"

namespace {

using drk::fuzz::ByteReader;
using drk::fuzz::ExactBuffer;

void Check(bool holds) {
  if (!holds) std::abort();
}

using drk::test::IcmDecoder;

// The planes a picture goes into, as the input asks: the decoder's buffer, the codec's own
// layout in a block of exactly its size, or rows 7 bytes wider than their pixels.
struct Planes {
  int form = 0;
  ExactBuffer block;
  Drkplay1Picture picture{};

  Planes(int f, const Drkplay1Layout& layout) : form(f) {
    if (form == 0) return;
    const std::size_t extra = form == 2 ? 7 : 0;
    std::size_t bytes = 0;
    for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
      bytes += (form == 1 ? layout.planes[p].stride : layout.planes[p].row_bytes + extra) *
               layout.planes[p].rows;
    }
    block = ExactBuffer(bytes == 0 ? 1 : bytes);
    std::memset(block.data(), 0, block.size());
    std::size_t at = 0;
    for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
      const std::size_t stride =
          form == 1 ? layout.planes[p].stride : layout.planes[p].row_bytes + extra;
      picture.data[p] = block.data() + (form == 1 ? layout.planes[p].offset : at);
      picture.stride[p] = static_cast<std::ptrdiff_t>(stride);
      at += stride * layout.planes[p].rows;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t kind = in.U8();
  const std::uint8_t outputByte = in.U8();
  const int shrink = 1 + in.U8() % 3;
  const int form = in.U8() % 3;
  Drkplay1Stream stream{};
  stream.fourcc = (kind & 1) ? DRKPLAY1_FOURCC_YUY2 : DRKPLAY1_FOURCC_DRK1;
  stream.width = 1 + in.U16() % 96;
  stream.height = 1 + in.U16() % 72;
  stream.bit_count = 16;
  stream.stream_flags = in.U32();
  stream.chroma_mode = in.U32();

  Drkplay1Decoder* decoder = nullptr;
  if (drkplay1_decoder_open(&stream, &decoder, nullptr, 0) != DRKPLAY1_OK) return 0;
  const int count = drkplay1_decoder_output_count(decoder);
  Drkplay1OutputFormat format{};
  if (count <= 0 || drkplay1_decoder_output(decoder, outputByte % count, &format) != DRKPLAY1_OK) {
    drkplay1_decoder_close(decoder);
    return 0;
  }
  const bool shrinks = format.family == DRKPLAY1_FAMILY_RGB && shrink > 1;
  const std::int32_t width = shrinks ? stream.width / shrink : stream.width;
  const std::int32_t height = shrinks ? stream.height / shrink : stream.height;
  Drkplay1Layout layout{};
  if (width < 1 || height < 1 ||
      drkplay1_decoder_set_output(decoder, &format, width, height) != DRKPLAY1_OK ||
      drkplay1_decoder_layout(decoder, &layout) != DRKPLAY1_OK) {
    drkplay1_decoder_close(decoder);
    return 0;
  }
  {
    IcmDecoder icm(stream, format, layout);
    Check(icm.Begun());
    ExactBuffer reference(layout.bytes + 4);
    std::memset(reference.data(), 0, reference.size());
    Planes planes(form, layout);
    for (int f = 0; f < 4 && !in.Empty(); ++f) {
      std::size_t taken = 0;
      const std::uint8_t* bytes = in.Take(in.U16(), &taken);
      const ExactBuffer frame(bytes, taken);
      Drkplay1FrameInfo inspected{};
      Drkplay1FrameInfo info{};
      Check(drkplay1_decoder_inspect(decoder, frame.data(), frame.size(), &inspected) ==
            DRKPLAY1_OK);
      Drkplay1Picture picture = planes.picture;
      const int status = drkplay1_decode(decoder, frame.data(), frame.size(), &picture, &info);
      const long result = icm.Decode(frame.data(), frame.size(), reference.data());
      Check((status == DRKPLAY1_OK) == (result == 0));
      if (status != DRKPLAY1_OK) break;
      Check(std::memcmp(&info, &inspected, sizeof info) == 0);
      // Every row of every plane as ICM_DECOMPRESS wrote it (a frame not drawn leaves the
      // caller's planes as they were, which then hold the last picture too).
      for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
        const Drkplay1Plane& plane = layout.planes[p];
        for (std::uint32_t r = 0; r < plane.rows; ++r) {
          Check(std::memcmp(picture.data[p] + static_cast<std::ptrdiff_t>(r) * picture.stride[p],
                            reference.data() + plane.offset + r * plane.stride,
                            plane.row_bytes) == 0);
        }
      }
    }
  }
  drkplay1_decoder_close(decoder);
  return 0;
}
