// SPDX-License-Identifier: BSD-2-Clause
// Host test of the MCI route: a drkplay-made DRK1 AVI played the way simple Windows players and
// scripts play video, with mciSendString through Wine's AVI video device (mciavi32), which decodes
// each frame through the registered DrkPlay1.dll. The device plays into a window that stays hidden
// (there is no display under the tests); it must open the file, report its length, play it to the
// end without an error and be back at the stopped state on its last frame. The picture the device
// holds (painted with "update ... hdc" into a 24-bit bitmap) must equal what `drkplay convert`
// made of that frame: the device does not report a decompressor it could not use, the picture
// shows it.
//   drkplay1_host_mci_test SAMPLE.avi EXPECTED_RGB24.raw FRAMES
// Prints one line per failed check and a closing "N passed, N failed" line; exits non-zero on any
// failure.
#define WIN32_LEAN_AND_MEAN
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Sends one command; a failure prints the command and MCI's own text for the error.
bool Send(const std::string& command, std::string* reply = nullptr) {
  char buffer[256] = {};
  const MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, nullptr);
  if (error != 0) {
    char text[256] = {};
    mciGetErrorStringA(error, text, sizeof text);
    std::printf("mciSendString \"%s\": error %lu: %s\n", command.c_str(),
                static_cast<unsigned long>(error), text);
  }
  if (reply != nullptr) *reply = buffer;
  return error == 0;
}

long Number(const std::string& text) {
  return std::strtol(text.c_str(), nullptr, 10);
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * 3 * kHeight;

// Paints the device's current picture into a bottom-up 24-bit bitmap of the frame's size and
// compares it with frame `index` of the expected frames.
void CheckPicture(const std::vector<unsigned char>& expected, long index, const char* when) {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  Check(dc != nullptr && bitmap != nullptr, "a 24-bit bitmap to paint into");
  if (dc == nullptr || bitmap == nullptr) return;
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::memset(bits, 0x55, kFrameBytes);
  const std::string command =
      "update v hdc " + std::to_string(reinterpret_cast<std::uintptr_t>(dc));
  Check(Send(command), (std::string(when) + ": " + command).c_str());
  GdiFlush();
  const std::size_t at = static_cast<std::size_t>(index) * kFrameBytes;
  if (at + kFrameBytes <= expected.size()) {
    const auto* got = static_cast<const unsigned char*>(bits);
    std::size_t differ = 0;
    for (std::size_t k = 0; k < kFrameBytes; ++k) differ += got[k] != expected[at + k];
    CheckEq(static_cast<long long>(differ), 0,
            (std::string(when) + ": bytes of the picture that differ from frame " +
             std::to_string(index))
                .c_str());
  } else {
    Check(false, "the expected frames hold the frame");
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: drkplay1_host_mci_test SAMPLE.avi EXPECTED_RGB24.raw FRAMES\n");
    return 2;
  }
  const std::string file = WindowsPath<char>(argv[1]);
  const std::vector<unsigned char> expected = ReadFileBytes(WindowsPath<wchar_t>(argv[2]));
  const long frames = std::strtol(argv[3], nullptr, 10);
  CheckEq(static_cast<long long>(expected.size()),
          static_cast<long long>(frames) * static_cast<long long>(kFrameBytes),
          "size of the expected frames");

  // The device refuses to open a file whose video it has no decompressor for.
  const bool opened = Send("open \"" + file + "\" type avivideo alias v");
  Check(opened, "open type avivideo");
  if (!opened) return drk::host::Report();
  Check(Send("window v state hide"), "window v state hide");
  Check(Send("set v time format frames"), "set v time format frames");

  std::string reply;
  Check(Send("status v length", &reply), "status v length");
  CheckEq(Number(reply), frames, "status v length (frames)");

  // The whole file, then the second half again from a frame in the middle.
  Check(Send("play v wait"), "play v wait");
  Check(Send("status v mode", &reply), "status v mode");
  Check(reply == "stopped", ("mode after playing: " + reply).c_str());
  Check(Send("status v position", &reply), "status v position");
  // Wine's device stops on the last frame; Windows' reports the end, one past it.
  Check(Number(reply) == frames - 1 || Number(reply) == frames, "position after playing to the end",
        Number(reply), frames);
  CheckPicture(expected, frames - 1, "after playing to the end");

  const long middle = frames / 2;
  Check(Send("play v from " + std::to_string(middle) + " wait"), "play v from the middle wait");
  Check(Send("status v position", &reply), "status v position");
  Check(Number(reply) == frames - 1 || Number(reply) == frames,
        "position after playing from the middle", Number(reply), frames);

  Check(Send("seek v to " + std::to_string(middle)), "seek v to the middle");
  CheckPicture(expected, middle, "after seeking to the middle");

  Check(Send("close v"), "close v");

  // A file that is not there is refused.
  std::printf("(an error for the missing file is expected)\n");
  Check(!Send("open \"" + file + ".missing\" type avivideo alias w"),
        "open of a missing file fails");

  return drk::host::Report();
}
