// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: one frame through the whole frame routine into one of the outputs the codec
// produces, for depth in the decoders, the converters and the marks. The stream is sized from the
// frame's own header (so the frame is decoded rather than refused); the output is begun, the frame
// decoded into a bitmap of exactly its stated size, and the sequence ended. The output byte picks
// the format, and whether the frame goes through the ordinary sequence (RGB outputs also at a
// smaller size) or through the extended one into a larger destination.
//
// Layout: settings byte (its high four bits place the extended picture), form byte, output byte,
// stream flags (32 bits), chroma bits (32 bits), then the frame.
#include <cstdint>
#include <cstring>

#include "driver/instance.h"
#include "driver/library_entry.h"
#include "fuzz/codec_formats.h"
#include "fuzz/fuzz_bytes.h"
#include "pipeline/settings.h"
#include "platform/module.h"
#include "platform/records.h"

namespace drk::fuzz {
namespace {

using namespace msg;

OutputHeader Output(const OutputChoice& choice, std::int32_t width, std::int32_t height) {
  OutputHeader out;
  out.header.biSize = sizeof out.header;
  out.header.biPlanes = 1;
  out.header.biCompression = choice.compression;
  out.header.biBitCount = choice.bits;
  out.header.biWidth = width;
  out.header.biHeight = height;
  out.header.biSizeImage = static_cast<DWORD>(BitmapBytes(out.header));
  const bool sixteen = choice.bits == 16;
  out.masks[0] = sixteen ? 0xF800 : 0xFF0000;
  out.masks[1] = sixteen ? 0x07E0 : 0xFF00;
  out.masks[2] = sixteen ? 0x001F : 0xFF;
  return out;
}

void DecodeOrdinary(DWORD_PTR id, BITMAPINFOHEADER* input, const ExactBuffer& frame,
                    const OutputHeader& format) {
  FormatRecord output(format);
  ExactBuffer bitmap;
  if (!SizeOutputBitmap(format.header, &bitmap)) return;
  if (Send(id, kIcmDecompressBegin, Param(input), output.param()) != kIcErrOk) return;
  ICDECOMPRESS record{};
  record.lpbiInput = input;
  record.lpInput = frame.data();
  record.lpbiOutput = output.header();
  record.lpOutput = bitmap.data();
  Send(id, kIcmDecompress, Param(&record), sizeof record);
  Send(id, kIcmDecompressEnd);
}

void DecodeExtended(DWORD_PTR id, BITMAPINFOHEADER* input, const ExactBuffer& frame,
                    const OutputHeader& format, int x, int y) {
  FormatRecord destination(format);
  ExactBuffer bitmap;
  if (!SizeOutputBitmap(format.header, &bitmap)) return;
  ICDECOMPRESSEX record{};
  record.lpbiSrc = input;
  record.lpSrc = frame.data();
  record.lpbiDst = destination.header();
  record.lpDst = bitmap.data();
  record.xDst = x;
  record.yDst = y;
  record.dxDst = record.dxSrc = input->biWidth;
  record.dyDst = record.dySrc = input->biHeight;
  if (Send(id, kIcmDecompressExBegin, Param(&record), sizeof record) != kIcErrOk) return;
  Send(id, kIcmDecompressEx, Param(&record), sizeof record);
  Send(id, kIcmDrawRealize, 0, 0);
  Send(id, kIcmDecompressExEnd);
}

}  // namespace
}  // namespace drk::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drk::OnLibraryNotification(drk::platform::ExecutableModule(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drk;
  using namespace drk::fuzz;
  ByteReader r(data, size);
  const std::uint8_t settings = r.U8();
  StoreSetting(Settings().mmx, settings & 1);
  StoreSetting(Settings().split3D, (settings >> 1) & 1);
  StoreSetting(Settings().microsoftYuy2, (settings >> 2) & 1);
  // Where the extended sequence places the picture in its destination.
  const int x = (settings >> 4) & 3;
  const int y = (settings >> 6) & 3;
  const std::uint8_t form = r.U8();
  const std::uint8_t outputForm = r.U8();
  const bool yuy2 = form & 1;
  BITMAPINFOHEADER stream{};
  stream.biSize = sizeof stream;
  stream.biPlanes = 1;
  stream.biBitCount = 16;
  stream.biCompression = yuy2 ? kYuy2 : kDrk1;
  stream.biXPelsPerMeter = r.S32();
  stream.biYPelsPerMeter = r.S32();
  std::size_t taken = 0;
  const std::uint8_t* bytes = r.Take(r.Remaining(), &taken);
  const ExactBuffer frame(bytes, taken);

  // A DRK1 stream as large as the frame says (a little larger when the form asks, so that the
  // frame is stretched); a YUY2 stream as large as the bytes allow at a width from the form.
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!yuy2) {
    if (taken < 8) return 0;
    width = bytes[4] | bytes[5] << 8;
    height = bytes[6] | bytes[7] << 8;
    width += (form >> 1) & 3;
    height += (form >> 3) & 3;
  } else {
    width = 4 + ((form >> 1) & 15);
    height = static_cast<std::int32_t>(taken / (2 * static_cast<std::size_t>(width)));
  }
  if (width <= 0 || height <= 0 || width > 1280 || height > 1024) return 0;
  stream.biWidth = width;
  stream.biHeight = (form & 0x80) ? -height : height;
  stream.biSizeImage = static_cast<DWORD>(taken);
  ExactBuffer input(reinterpret_cast<const std::uint8_t*>(&stream), sizeof stream);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(input.data());

  const DWORD_PTR id = [&] {
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = FourCC('v', 'i', 'd', 'c');
    open.fccHandler = yuy2 ? kYuy2 : kDrk1;
    open.dwFlags = kIcModeDecompress;
    return static_cast<DWORD_PTR>(Send(0, kDrvOpen, 0, Param(&open)));
  }();
  if (id == 0) return 0;
  const OutputChoice& choice = kOutputChoices[(outputForm & 0x3F) % kProducedOutputs];
  const bool rgb = choice.compression == kBiRgb || choice.compression == kBiBitfields;
  switch (outputForm >> 6) {
    case 0:
      DecodeOrdinary(id, header, frame, Output(choice, width, stream.biHeight));
      break;
    case 1:
      DecodeOrdinary(id, header, frame,
                     rgb ? Output(choice, (width + 1) / 2, (height + 2) / 3)
                         : Output(choice, width, -stream.biHeight));
      break;
    default:
      if (stream.biHeight > 0) {
        const bool upsideDown = outputForm & 0x40;
        DecodeExtended(id, header, frame,
                       Output(choice, width + 4, (upsideDown ? -1 : 1) * (height + 3)), x, y);
      }
      break;
  }
  Send(id, kDrvClose);
  return 0;
}
