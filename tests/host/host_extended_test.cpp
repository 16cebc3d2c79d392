// SPDX-License-Identifier: BSD-2-Clause
// Host test of the extended decompression messages: DrkPlay1.dll reached through Wine's video
// compression manager (msvfw32) with ICDecompressExQuery, ICDecompressExBegin, ICDecompressEx and
// ICDecompressExEnd, decoding into a larger bitmap at an offset, byte for byte; and a logo bitmap
// in the install folder of the prefix appearing on a frame that asks for it. Prints one line per
// failed check and a closing "N passed, N failed" line; exits non-zero on any failure.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <cstring>

#include "host_check.h"

namespace {

using drk::host::Check;
using drk::host::CheckEq;

constexpr DWORD kDrk1 = mmioFOURCC('D', 'R', 'K', '1');
constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr unsigned char kFill = 0xEE;

// A DRK1 frame of 4 x 1 pixels coded at mode 5, and the YUY2 picture it decodes to.
constexpr unsigned char kCodedFrame[] = {0x00, 0x00, 0x50, 0x00, 0x04, 0x00, 0x01, 0x00,
                                         0xFF, 0xF0, 0x1F, 0xE6, 0x1F, 0xEA, 0x00};
constexpr unsigned char kCodedYuy2[] = {0x80, 0x80, 0x88, 0x80, 0x88, 0x78, 0x98, 0x80};

BITMAPINFOHEADER Header(DWORD compression, LONG width, LONG height, DWORD sizeImage,
                        LONG streamFlags) {
  BITMAPINFOHEADER h;
  std::memset(&h, 0, sizeof h);
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 16;
  h.biCompression = compression;
  h.biSizeImage = sizeImage;
  h.biXPelsPerMeter = streamFlags;
  return h;
}

// The 4 x 1 frame into a 12-pixel-wide YUY2 bitmap of 4 rows at (3, 2): the picture's row lands
// on bitmap row 2, or for a top-down bitmap on row 1 (4 - 1 - 2), 6 bytes in.
void TestPlacement(LONG destinationHeight) {
  HIC hic = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DECOMPRESS);
  Check(hic != nullptr, "ICOpen for the extended messages");
  if (!hic) return;
  BITMAPINFOHEADER source = Header(kDrk1, 4, 1, sizeof kCodedFrame, 0x800000);
  BITMAPINFOHEADER destination = Header(kYuy2, 12, destinationHeight, 12 * 2 * 4, 0);
  unsigned char frame[sizeof kCodedFrame];
  std::memcpy(frame, kCodedFrame, sizeof frame);
  unsigned char bitmap[12 * 2 * 4 + 16];
  std::memset(bitmap, kFill, sizeof bitmap);

  CheckEq(ICDecompressExQuery(hic, 0, &source, frame, 0, 0, 4, 1, &destination, bitmap, 3, 2, 4, 1),
          ICERR_OK, "ICDecompressExQuery");
  CheckEq(ICDecompressExQuery(hic, 0, &source, frame, 0, 0, 4, 1, &destination, bitmap, 9, 2, 4, 1),
          ICERR_BADPARAM, "ICDecompressExQuery outside the bitmap");
  CheckEq(ICDecompressExQuery(hic, 0, &source, frame, 0, 0, 4, 1, &destination, bitmap, 3, 2, 2, 1),
          ICERR_BADFORMAT, "ICDecompressExQuery scaled");
  CheckEq(ICDecompressExBegin(hic, 0, &source, frame, 0, 0, 4, 1, &destination, bitmap, 3, 2, 4, 1),
          ICERR_OK, "ICDecompressExBegin");
  CheckEq(ICDecompressEx(hic, 0, &source, frame, 0, 0, 4, 1, &destination, bitmap, 3, 2, 4, 1),
          ICERR_OK, "ICDecompressEx");
  unsigned char expected[sizeof bitmap];
  std::memset(expected, kFill, sizeof expected);
  const int row = destinationHeight > 0 ? 2 : 1;
  std::memcpy(expected + row * 24 + 3 * 2, kCodedYuy2, sizeof kCodedYuy2);
  Check(std::memcmp(bitmap, expected, sizeof bitmap) == 0, "ICDecompressEx bytes at (3, 2)");
  CheckEq(ICDecompressExEnd(hic), ICERR_OK, "ICDecompressExEnd");
  CheckEq(ICClose(hic), ICERR_OK, "ICClose after the extended messages");
}

// The logo: an 8 x 2 one-bit bitmap, rows 0xA5 and 0x5A in file order, at the default install
// folder of the prefix ("Path" is not set there).
constexpr const char* kInstallFolder = "C:\\Program Files\\Dravik Tamsel NT";
constexpr const char* kInsigniaFolder = "C:\\Program Files\\Dravik Tamsel NT\\Insignia";
constexpr const char* kLogoPath = "C:\\Program Files\\Dravik Tamsel NT\\Insignia\\DRAVIK.bmp";
constexpr unsigned char kLogoRows[2] = {0xA5, 0x5A};

bool WriteLogo() {
  unsigned char file[62 + 2 * 4];
  std::memset(file, 0, sizeof file);
  auto put32 = [&](int at, DWORD v) { std::memcpy(file + at, &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, sizeof file);
  put32(10, 62);
  put32(14, 40);
  put32(18, 8);
  put32(22, 2);
  file[26] = 1;  // planes
  file[28] = 1;  // bits per pixel
  put32(58, 0xFFFFFF);
  file[62] = kLogoRows[0];
  file[66] = kLogoRows[1];
  CreateDirectoryA(kInstallFolder, nullptr);
  CreateDirectoryA(kInsigniaFolder, nullptr);
  std::FILE* out = std::fopen(kLogoPath, "wb");
  if (!out) return false;
  const bool whole = std::fwrite(file, 1, sizeof file, out) == sizeof file;
  return std::fclose(out) == 0 && whole;
}

void RemoveLogo() {
  DeleteFileA(kLogoPath);
  RemoveDirectoryA(kInsigniaFolder);
  RemoveDirectoryA(kInstallFolder);
}

// An uncoded 16 x 4 DRK1 frame asking for the logo (MarkLogo, 0x800) into a 24 x 6 YUY2 bitmap
// at (4, 1): the picture's rows, and luma 255 at the logo's pixels from its first row on.
void TestLogo(DWORD markBits) {
  HIC hic = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DECOMPRESS);
  Check(hic != nullptr, "ICOpen for the logo");
  if (!hic) return;
  unsigned char frame[8 + 16 * 2 * 4];
  const DWORD flags = 0x200000 | markBits;  // mode 2: a YUY2 payload
  std::memcpy(frame, &flags, 4);
  frame[4] = 16, frame[5] = 0, frame[6] = 4, frame[7] = 0;
  for (int i = 0; i < 16 * 2 * 4; ++i) {
    frame[8 + i] = static_cast<unsigned char>(i % 2 == 0 ? 0x10 + i / 2 : 0x80);
  }
  BITMAPINFOHEADER source = Header(kDrk1, 16, 4, sizeof frame, 0);
  BITMAPINFOHEADER destination = Header(kYuy2, 24, 6, 24 * 2 * 6, 0);
  unsigned char bitmap[24 * 2 * 6];
  std::memset(bitmap, kFill, sizeof bitmap);
  CheckEq(ICDecompressEx(hic, 0, &source, frame, 0, 0, 16, 4, &destination, bitmap, 4, 1, 16, 4),
          ICERR_OK, "ICDecompressEx with the logo");
  unsigned char expected[sizeof bitmap];
  std::memset(expected, kFill, sizeof expected);
  for (int r = 0; r < 4; ++r) std::memcpy(expected + (1 + r) * 48 + 8, frame + 8 + r * 32, 32);
  if (markBits != 0) {
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 8; ++k) {
        if (kLogoRows[r] & (0x80 >> k)) expected[(1 + r) * 48 + 8 + 2 * k] = 0xFF;
      }
    }
  }
  Check(std::memcmp(bitmap, expected, sizeof bitmap) == 0,
        markBits != 0 ? "the logo on the frame" : "no logo unless the frame asks");
  CheckEq(ICDecompressExEnd(hic), ICERR_OK, "ICDecompressExEnd after the logo");
  ICClose(hic);
}

}  // namespace

int main() {
  // Before the first open, which loads the logo.
  Check(WriteLogo(), "the logo file is written");
  TestLogo(0x800);
  TestLogo(0);
  RemoveLogo();
  TestPlacement(4);
  TestPlacement(-4);
  return drk::host::Report();
}
