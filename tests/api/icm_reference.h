// SPDX-License-Identifier: BSD-2-Clause
// The reference the public interface is held to: a stream and an output through the library's
// own DriverProc, as a video compression manager drives a codec (load, enable, open for
// decompression, the palette for palette outputs, ICM_DECOMPRESS_BEGIN, then ICM_DECOMPRESS a
// frame at a time). Shared by the interface's tests and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drkplay1/drkplay1.h"
#include "platform/records.h"

namespace drk::test {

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
    instance_ = static_cast<drkabi::DWORD_PTR>(Send(drk::msg::kDrvOpen, nullptr, &open));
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
  IcmDecoder(const IcmDecoder&) = delete;
  IcmDecoder& operator=(const IcmDecoder&) = delete;

  bool Begun() const { return begun_ && instance_ > 1; }
  // ICM_DECOMPRESS of one frame into `picture`, which holds the layout's bytes.
  long Decode(const std::uint8_t* frame, std::size_t size, std::uint8_t* picture) {
    input_.biSizeImage = static_cast<std::uint32_t>(size);
    drkabi::ICDECOMPRESS record{};
    record.lpbiInput = &input_;
    record.lpInput = const_cast<std::uint8_t*>(frame);
    record.lpbiOutput = &output_.header;
    record.lpOutput = picture;
    const long result =
        static_cast<long>(DriverProc(instance_, nullptr, drk::msg::kIcmDecompress,
                                     reinterpret_cast<drkabi::LPARAM>(&record), sizeof record));
    input_.biSizeImage = streamBytes_;
    return result;
  }
  // The colour table the codec gave for a palette output (after the masks or the header).
  const std::uint8_t* Palette() const { return output_.extra; }

 private:
  long Send(drkabi::UINT message, const void* a, const void* b) {
    return static_cast<long>(DriverProc(instance_, nullptr, message,
                                        reinterpret_cast<drkabi::LPARAM>(a),
                                        reinterpret_cast<drkabi::LPARAM>(b)));
  }
  drkabi::BITMAPINFOHEADER input_{};
  std::uint32_t streamBytes_ = 0;
  struct {
    drkabi::BITMAPINFOHEADER header;
    std::uint8_t extra[1024];
  } output_{};
  drkabi::DWORD_PTR instance_ = 0;
  bool begun_ = false;
};

}  // namespace drk::test
