// SPDX-License-Identifier: BSD-2-Clause
// Host test: a DRK1 AVI made by `drkplay encode`, played the way Windows programs play AVIs,
// through Wine's AVI file library (avifil32). Its frame reader picks the registered DrkPlay1.dll
// (tests/host/run_host_test.sh registers it) to turn every frame into a 24-bit bottom-up BI_RGB
// bitmap; each one must equal, byte for byte, what `drkplay convert` wrote for the same frame
// through the Linux build of the codec.
//   drkplay1_host_avi_test SAMPLE.avi EXPECTED.raw
// Paths may be Unix paths (they are reached through Wine's Z: drive). Prints one line per failed
// check and a closing "N passed, N failed" line; exits non-zero on any failure.
#define WIN32_LEAN_AND_MEAN
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_check.h"
#include "host_files.h"

namespace {

using drk::host::Check;
using drk::host::CheckEq;
using drk::host::ReadFileBytes;
using drk::host::WindowsPath;

constexpr DWORD kDrk1 = mmioFOURCC('D', 'R', 'K', '1');

// Reads every frame of the stream through AVIStreamGetFrame as 24-bit BI_RGB and compares it with
// the expected frames, which lie one after the other in `expected`.
void TestFrames(PAVISTREAM stream, const std::vector<unsigned char>& expected) {
  AVISTREAMINFOW info;
  std::memset(&info, 0, sizeof info);
  CheckEq(AVIStreamInfoW(stream, &info, sizeof info), AVIERR_OK, "AVIStreamInfo");
  CheckEq(info.fccType, streamtypeVIDEO, "stream type");
  const LONG width = info.rcFrame.right - info.rcFrame.left;
  const LONG height = info.rcFrame.bottom - info.rcFrame.top;
  CheckEq(width, 64, "frame width");
  CheckEq(height, 48, "frame height");

  // The stream's own format: the DRK1 record drkplay wrote, stream flags included, and a
  // remuxed one's stream block after the header.
  union {
    BITMAPINFOHEADER format;
    unsigned char bytes[256];
  } record;
  std::memset(&record, 0, sizeof record);
  BITMAPINFOHEADER& format = record.format;
  LONG formatSize = sizeof record;
  CheckEq(AVIStreamReadFormat(stream, 0, &record, &formatSize), AVIERR_OK, "AVIStreamReadFormat");
  CheckEq(static_cast<long long>(formatSize), static_cast<long long>(format.biSize),
          "the record's size");
  CheckEq(format.biCompression, kDrk1, "stream biCompression");
  CheckEq(format.biWidth, width, "stream biWidth");
  CheckEq(format.biHeight, height, "stream biHeight");

  const LONG first = AVIStreamStart(stream);
  const LONG frames = AVIStreamLength(stream);
  CheckEq(first, 0, "AVIStreamStart");
  // Rows of 64 pixels of 3 bytes are already a whole number of DWORDs: DIB rows have no padding.
  const std::size_t frameBytes = static_cast<std::size_t>(width) * 3 * height;
  CheckEq(static_cast<long long>(frames) * static_cast<long long>(frameBytes),
          static_cast<long long>(expected.size()), "frames in the file and in the expected data");

  BITMAPINFOHEADER wanted;
  std::memset(&wanted, 0, sizeof wanted);
  wanted.biSize = sizeof wanted;
  wanted.biWidth = width;
  wanted.biHeight = height;  // positive: bottom-up
  wanted.biPlanes = 1;
  wanted.biBitCount = 24;
  wanted.biCompression = BI_RGB;
  wanted.biSizeImage = static_cast<DWORD>(frameBytes);
  PGETFRAME getFrame = AVIStreamGetFrameOpen(stream, &wanted);
  Check(getFrame != nullptr, "AVIStreamGetFrameOpen for 24-bit BI_RGB (a decompressor for DRK1)");
  if (getFrame == nullptr) return;

  for (LONG i = 0; i < frames; ++i) {
    char what[96];
    const auto* bits = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(getFrame, first + i));
    std::snprintf(what, sizeof what, "AVIStreamGetFrame %ld", static_cast<long>(i));
    Check(bits != nullptr, what);
    if (bits == nullptr) continue;
    std::snprintf(what, sizeof what, "frame %ld format", static_cast<long>(i));
    Check(bits->biWidth == width && bits->biHeight == height && bits->biBitCount == 24 &&
              bits->biCompression == BI_RGB,
          what);
    // The pixels follow the header and its colour table (none at 24 bits).
    const auto* pixels =
        reinterpret_cast<const unsigned char*>(bits) + bits->biSize + bits->biClrUsed * 4;
    const std::size_t at = static_cast<std::size_t>(i) * frameBytes;
    if (at + frameBytes > expected.size()) continue;
    std::size_t differ = 0;
    std::size_t firstDiffer = frameBytes;
    for (std::size_t k = 0; k < frameBytes; ++k) {
      if (pixels[k] != expected[at + k]) {
        ++differ;
        if (firstDiffer == frameBytes) firstDiffer = k;
      }
    }
    std::snprintf(what, sizeof what, "frame %ld bytes that differ (first at %lld)",
                  static_cast<long>(i), static_cast<long long>(firstDiffer));
    CheckEq(static_cast<long long>(differ), 0, what);
  }
  CheckEq(AVIStreamGetFrameClose(getFrame), AVIERR_OK, "AVIStreamGetFrameClose");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: drkplay1_host_avi_test SAMPLE.avi EXPECTED.raw\n");
    return 2;
  }
  const std::wstring avi = WindowsPath<wchar_t>(argv[1]);
  const std::vector<unsigned char> expected = ReadFileBytes(WindowsPath<wchar_t>(argv[2]));
  Check(!expected.empty(), "the expected frames can be read");

  AVIFileInit();
  PAVIFILE file = nullptr;
  CheckEq(AVIFileOpenW(&file, avi.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK,
          "AVIFileOpen");
  if (file != nullptr) {
    PAVISTREAM stream = nullptr;
    CheckEq(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK, "AVIFileGetStream");
    if (stream != nullptr) {
      TestFrames(stream, expected);
      AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
  }
  AVIFileExit();

  return drk::host::Report();
}
