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
#include "platform/records.h"

namespace {

using drk::fuzz::ByteReader;
using drk::fuzz::ExactBuffer;
using drkabi::BITMAPINFOHEADER;
using drkabi::DWORD_PTR;
using drkabi::LPARAM;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The reference: the stream and output through DriverProc, as a video compression manager drives
// a codec.
class IcmDecoder {
 public:
  IcmDecoder(const Drkplay1Stream& s, const Drkplay1OutputFormat& format,
             const Drkplay1Layout& layout) {
    input_.biSize = 40;
    input_.biWidth = s.width;
    input_.biHeight = s.height;
    input_.biPlanes = 1;
    input_.biBitCount = s.bit_count;
    input_.biCompression = s.fourcc;
    if (s.fourcc == DRKPLAY1_FOURCC_YUY2) {
      input_.biSizeImage = static_cast<std::uint32_t>(2 * s.width * s.height);
    } else {
      input_.biXPelsPerMeter = static_cast<std::int32_t>(s.stream_flags);
      input_.biYPelsPerMeter = static_cast<std::int32_t>(s.chroma_mode);
    }
    streamBytes_ = input_.biSizeImage;
    output_.header.biSize = 40;
    output_.header.biWidth = static_cast<std::int32_t>(layout.width);
    output_.header.biHeight = static_cast<std::int32_t>(layout.height);
    output_.header.biPlanes = 1;
    output_.header.biBitCount = format.bit_count;
    output_.header.biCompression = format.compression;
    output_.header.biSizeImage = static_cast<std::uint32_t>(layout.bytes);
    if (format.compression == DRKPLAY1_BI_BITFIELDS) {
      const std::uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
      const std::uint32_t masks32[3] = {0xFF0000, 0xFF00, 0xFF};
      std::memcpy(output_.extra, format.bit_count == 16 ? masks16 : masks32, sizeof masks16);
    }
    Send(drk::msg::kDrvLoad, nullptr, nullptr);
    Send(drk::msg::kDrvEnable, nullptr, nullptr);
    Send(drk::msg::kDrvOpen, nullptr, nullptr);
    drkabi::ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = drkabi::MakeFourCC('v', 'i', 'd', 'c');
    open.fccHandler = s.fourcc;
    open.dwVersion = drk::msg::kIcVersion;
    open.dwFlags = drk::msg::kIcModeDecompress;
    instance_ = static_cast<DWORD_PTR>(Send(drk::msg::kDrvOpen, nullptr, &open));
    if (format.family == DRKPLAY1_FAMILY_PALETTE) {
      Send(drk::msg::kIcmDecompressGetPalette, &input_, &output_.header);
    }
    begun_ = Send(drk::msg::kIcmDecompressBegin, &input_, &output_.header) == 0;
  }
  ~IcmDecoder() {
    Send(drk::msg::kIcmDecompressEnd, nullptr, nullptr);
    Send(drk::msg::kDrvClose, nullptr, nullptr);
    instance_ = 1;
    Send(drk::msg::kDrvClose, nullptr, nullptr);
    instance_ = 0;
    Send(drk::msg::kDrvDisable, nullptr, nullptr);
    Send(drk::msg::kDrvFree, nullptr, nullptr);
  }
  bool Begun() const { return begun_ && instance_ > 1; }
  long Decode(const ExactBuffer& frame, std::uint8_t* picture) {
    input_.biSizeImage = static_cast<std::uint32_t>(frame.size());
    drkabi::ICDECOMPRESS record{};
    record.lpbiInput = &input_;
    record.lpInput = frame.data();
    record.lpbiOutput = &output_.header;
    record.lpOutput = picture;
    const long result =
        static_cast<long>(DriverProc(instance_, nullptr, drk::msg::kIcmDecompress,
                                     reinterpret_cast<LPARAM>(&record), sizeof record));
    input_.biSizeImage = streamBytes_;
    return result;
  }

 private:
  long Send(drkabi::UINT message, const void* a, const void* b) {
    return static_cast<long>(DriverProc(instance_, nullptr, message, reinterpret_cast<LPARAM>(a),
                                        reinterpret_cast<LPARAM>(b)));
  }
  BITMAPINFOHEADER input_{};
  std::uint32_t streamBytes_ = 0;
  struct {
    BITMAPINFOHEADER header;
    std::uint8_t extra[1024];
  } output_{};
  DWORD_PTR instance_ = 0;
  bool begun_ = false;
};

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
      const long result = icm.Decode(frame, reference.data());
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
