// SPDX-License-Identifier: BSD-2-Clause
// Host test: DrkPlay1.dll as applications reach it, through Wine's own video compression manager
// (msvfw32). The DLL is registered in a fresh Wine prefix as vidc.DRK1 and vidc.YUY2 before this
// program runs (tests/host/run_host_test.sh). Prints one line per failed check and a closing
// "N passed, N failed" line; exits non-zero on any failure.
#define WIN32_LEAN_AND_MEAN
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "../pipeline/host_frames.h"

#include "host_check.h"

namespace {

using drk::host::Check;
using drk::host::CheckEq;
using drk::host::failed;

// Drives the installed codec through the public video compression manager calls and compares its
// answers with fixed values. A table of decode cases runs first, each on an instance of its own,
// then several forms of the input format record are decoded and compared. After that come the
// answers to single messages for both handlers, the opens that must be refused, and two instances
// open together. A failed check does not stop the program: it raises the shared counter failed,
// and Report supplies the exit code at the end. A test function returns early when ICOpen gives it
// no handle.
constexpr DWORD kDrk1 = mmioFOURCC('D', 'R', 'K', '1');
constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
// Sent with both parameters zero; an open instance must answer ICERR_OK, also while a second
// instance is open.
constexpr UINT kValidateInstance = 0x7001;

// Walks one instance through the messages that need no picture. The handler may come in either
// letter case, and description is the full text it must report, so "DRK1" and "drk1" are called
// with the same string. Order matters in two places: ICM_SETSTATE sends back the bytes that
// ICM_GETSTATE delivered, and the quality is read after it was set.
void TestInstance(DWORD handler, const wchar_t* description) {
  HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
  Check(hic != nullptr, "ICOpen in decompress mode");
  if (!hic) return;

  ICINFO info;
  std::memset(&info, 0, sizeof info);
  // The return value is the number of bytes filled in, so it must cover the whole structure before
  // the fields below mean anything.
  CheckEq(static_cast<long long>(ICGetInfo(hic, &info, sizeof info)), sizeof info,
          "ICGetInfo size");
  Check(std::wcscmp(info.szName, L"Dravik ROMU1") == 0, "ICGetInfo szName");
  Check(std::wcscmp(info.szDescription, description) == 0, "ICGetInfo szDescription");
  CheckEq(info.dwVersion, 0x10, "ICGetInfo dwVersion");
  CheckEq(info.dwVersionICM, ICVERSION, "ICGetInfo dwVersionICM");
  CheckEq(info.fccType, ICTYPE_VIDEO, "ICGetInfo fccType");

  // Without a buffer the message only reports the room it needs, here 12 bytes.
  CheckEq(ICSendMessage(hic, ICM_GETSTATE, 0, 0), 12, "ICM_GETSTATE size");
  unsigned char state[16];
  std::memset(state, 0xEE, sizeof state);
  CheckEq(ICSendMessage(hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(state), sizeof state), 12,
          "ICM_GETSTATE");
  DWORD fourCC;
  std::memcpy(&fourCC, state, 4);
  // A lower-case handler must not come back as it was passed: opening "drk1" still expects
  // upper-case DRK1 in the first four bytes, and "yuy2" expects YUY2.
  Check(fourCC == ((handler == kDrk1 || handler == mmioFOURCC('d', 'r', 'k', '1')) ? kDrk1 : kYuy2),
        "ICM_GETSTATE FourCC");
  // Byte 12 is the first one past the state. It keeps the 0xEE fill unless the codec writes more
  // than the 12 bytes it reported.
  CheckEq(state[12], 0xEE, "ICM_GETSTATE writes 12 bytes");
  CheckEq(ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(state), 12), 12,
          "ICM_SETSTATE own kind");

  DWORD quality = 0;
  CheckEq(ICSendMessage(hic, ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&quality),
                        sizeof quality),
          ICERR_OK, "ICM_GETDEFAULTQUALITY");
  CheckEq(quality, 5000, "default quality");
  // The marker 99 is neither the default 5000 nor the expected 0, so an ICERR_OK answer that
  // writes nothing would still fail the check below.
  quality = 99;
  // The value is accepted but not kept: after setting 1234 the query must give 0.
  CheckEq(ICSendMessage(hic, ICM_SETQUALITY, 1234, 0), ICERR_OK, "ICM_SETQUALITY");
  CheckEq(ICSendMessage(hic, ICM_GETQUALITY, reinterpret_cast<DWORD_PTR>(&quality), 0), ICERR_OK,
          "ICM_GETQUALITY");
  CheckEq(quality, 0, "quality");
  // These two macros only ask whether a dialog exists and open none. The expected answers are yes
  // for the about box and no for configuration.
  Check(ICQueryAbout(hic), "ICQueryAbout");
  Check(!ICQueryConfigure(hic), "ICQueryConfigure");
  CheckEq(ICSendMessage(hic, kValidateInstance, 0, 0), ICERR_OK, "validation message");

  // The answers that follow are not uniform, so each is pinned by itself: compress begin and end
  // succeed although the query refuses, and draw start succeeds between an unsupported begin and
  // end.
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_QUERY, 0, 0), ICERR_BADFORMAT, "ICM_COMPRESS_QUERY");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_BEGIN, 0, 0), ICERR_OK, "ICM_COMPRESS_BEGIN");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, 0, 0), 0, "ICM_COMPRESS_GET_SIZE");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_END, 0, 0), ICERR_OK, "ICM_COMPRESS_END");
  CheckEq(ICSendMessage(hic, ICM_DRAW_BEGIN, 0, 0), ICERR_UNSUPPORTED, "ICM_DRAW_BEGIN");
  CheckEq(ICSendMessage(hic, ICM_DRAW_START, 0, 0), ICERR_OK, "ICM_DRAW_START");
  CheckEq(ICSendMessage(hic, ICM_DRAW_END, 0, 0), ICERR_UNSUPPORTED, "ICM_DRAW_END");
  CheckEq(ICSendMessage(hic, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_BADFORMAT,
          "ICM_DECOMPRESS_QUERY without input");

  CheckEq(ICClose(hic), ICERR_OK, "ICClose");
}

// A DRK1 frame of 4 x 1 pixels coded at mode 5 (header: flags, width, height), and the picture it
// decodes to in YUY2 and in UYVY.
constexpr unsigned char kCodedFrame[] = {0x00, 0x00, 0x50, 0x00, 0x04, 0x00, 0x01, 0x00,
                                         0xFF, 0xF0, 0x1F, 0xE6, 0x1F, 0xEA, 0x00};
// Two pixel pairs in the order Y0 U Y1 V: the luma values are 0x80, 0x88, 0x88, 0x98, and only the
// second pair's U differs from 0x80, being 0x78.
constexpr unsigned char kCodedYuy2[] = {0x80, 0x80, 0x88, 0x80, 0x88, 0x78, 0x98, 0x80};
// The same samples in the order U Y0 V Y1, which swaps the two bytes of each 16-bit unit: 0x88
// 0x78 above becomes 0x78 0x88 here.
constexpr unsigned char kCodedUyvy[] = {0x80, 0x80, 0x80, 0x88, 0x78, 0x88, 0x80, 0x98};
// A YUY2 input of 4 x 2 pixels and its UYVY copy.
constexpr unsigned char kYuy2Picture[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                          0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};
constexpr unsigned char kYuy2AsUyvy[] = {0x20, 0x10, 0x40, 0x30, 0x60, 0x50, 0x80, 0x70,
                                         0xA0, 0x90, 0xC0, 0xB0, 0xE0, 0xD0, 0x01, 0xF0};

// One row of the decode table, filled by position, so the field order must match both the
// written-out rows and DRK_HOST_FRAME. The pointers are borrowed. DecodeOne works in 128-byte
// buffers, so frameSize may be at most 128 and expectedSize at most 127, because the byte after
// the picture is read too.
struct DecodeCase {
  const char* name;
  DWORD handler;
  DWORD inputCompression;
  LONG width;
  LONG height;
  LONG streamFlags;  // biXPelsPerMeter of a DRK1 stream
  const unsigned char* frame;
  DWORD frameSize;
  DWORD outputCompression;
  WORD outputBits;
  const unsigned char* expected;
  DWORD expectedSize;
};

void DecodeOne(const DecodeCase& c);

// One whole sequence through msvfw32: query, proposal, begin, one frame, end.
void TestDecode(const DecodeCase& c) {
  // The checks do not know which case they run in. Comparing the counter before and after lets the
  // case name be printed once, and only when something in the sequence failed.
  const int failedBefore = failed;
  DecodeOne(c);
  if (failed != failedBefore) std::printf("  (in the sequence %s)\n", c.name);
}

void DecodeOne(const DecodeCase& c) {
  HIC hic = ICOpen(ICTYPE_VIDEO, c.handler, ICMODE_DECOMPRESS);
  Check(hic != nullptr, "ICOpen for decoding");
  if (!hic) return;
  BITMAPINFOHEADER input;
  std::memset(&input, 0, sizeof input);
  input.biSize = sizeof input;
  input.biWidth = c.width;
  input.biHeight = c.height;
  input.biPlanes = 1;
  input.biBitCount = 16;
  input.biCompression = c.inputCompression;
  input.biSizeImage = c.frameSize;
  input.biXPelsPerMeter = c.streamFlags;
  // The output header with room for an 8-bit colour table after it.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } outputFormat;
  std::memset(&outputFormat, 0, sizeof outputFormat);
  BITMAPINFOHEADER& output = outputFormat.header;
  // Starting from a copy keeps width, height and planes equal on both sides; only what differs is
  // replaced. The stream flags belong to the input, so biXPelsPerMeter is cleared again below.
  output = input;
  output.biCompression = c.outputCompression;
  output.biBitCount = c.outputBits;
  output.biSizeImage = c.expectedSize;
  output.biXPelsPerMeter = 0;

  CheckEq(ICDecompressQuery(hic, &input, &output), ICERR_OK, "ICDecompressQuery");
  // The codec's proposal goes into a buffer of its own, so it cannot overwrite the output format
  // that the case asks for and that the later calls use.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } proposal;
  std::memset(&proposal, 0, sizeof proposal);
  CheckEq(ICDecompressGetFormat(hic, &input, &proposal.header), ICERR_OK, "ICDecompressGetFormat");
  CheckEq(proposal.header.biCompression, BI_RGB, "proposed compression");
  CheckEq(proposal.header.biWidth, c.width, "proposed width");
  if (c.outputBits == 8) {
    // The colour palette: entry 255 is (254, 254, 254), entry 138 the grey (122, 122, 122).
    CheckEq(ICDecompressGetPalette(hic, &input, &output), ICERR_OK, "ICDecompressGetPalette");
    // The call fills the header as well as the entries behind it, which is why the colour table
    // must follow the header directly in outputFormat.
    CheckEq(output.biClrUsed, 256, "palette colours");
    const RGBQUAD& white = outputFormat.colours[255];
    const RGBQUAD& grey = outputFormat.colours[138];
    Check(white.rgbRed == 254 && white.rgbGreen == 254 && white.rgbBlue == 254 &&
              white.rgbReserved == 0,
          "palette entry 255");
    Check(grey.rgbRed == 122 && grey.rgbGreen == 122 && grey.rgbBlue == 122, "palette entry 138");
  }
  CheckEq(ICDecompressBegin(hic, &input, &output), ICERR_OK, "ICDecompressBegin");
  unsigned char frame[128];
  unsigned char pixels[128];
  std::memcpy(frame, c.frame, c.frameSize);
  std::memset(pixels, 0xEE, sizeof pixels);
  // ICDecompress returns an unsigned DWORD while error codes are negative. Without the cast
  // ICERR_INTERNAL, -4, would arrive as 4294967292 and not compare equal.
  CheckEq(static_cast<LONG>(ICDecompress(hic, 0, &input, frame, &output, pixels)), ICERR_OK,
          "ICDecompress");
  Check(std::memcmp(pixels, c.expected, output.biSizeImage) == 0, "decoded bytes");
  CheckEq(pixels[output.biSizeImage], 0xEE, "nothing written after the picture");
  CheckEq(ICDecompressEnd(hic), ICERR_OK, "ICDecompressEnd");
  // The instance stays open after ICDecompressEnd but must refuse frames until another begin.
  CheckEq(static_cast<LONG>(ICDecompress(hic, 0, &input, frame, &output, pixels)), ICERR_INTERNAL,
          "ICDecompress after the end");
  CheckEq(ICClose(hic), ICERR_OK, "ICClose after decoding");
}

// The 4 x 1 coded frame into YUY2 through msvfw32 with `record` (of `size` bytes) as the input
// format; the picture, empty when a step is refused.
std::vector<unsigned char> DecodeWithRecord(const void* record) {
  std::vector<unsigned char> pixels;
  HIC hic = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DECOMPRESS);
  if (!hic) return pixels;
  auto* input = static_cast<BITMAPINFOHEADER*>(const_cast<void*>(record));
  // Only the 40 header bytes are copied. biSize is set back to 40 because a remuxed record says
  // 56, and no stream block follows this output header.
  BITMAPINFOHEADER output = *input;
  output.biSize = sizeof output;
  output.biCompression = kYuy2;
  output.biSizeImage = sizeof kCodedYuy2;
  output.biXPelsPerMeter = 0;
  unsigned char frame[sizeof kCodedFrame];
  std::memcpy(frame, kCodedFrame, sizeof frame);
  unsigned char out[sizeof kCodedYuy2] = {};
  // The short circuit keeps the required order and stops at the first refusal, which leaves pixels
  // empty. Callers read an empty result as "refused".
  if (ICDecompressQuery(hic, input, &output) == ICERR_OK &&
      ICDecompressBegin(hic, input, &output) == ICERR_OK &&
      ICDecompress(hic, 0, input, frame, &output, out) == ICERR_OK) {
    pixels.assign(out, out + sizeof out);
  }
  ICDecompressEnd(hic);
  ICClose(hic);
  return pixels;
}

// A remuxed format record: biXPelsPerMeter 0, the stream flags (mirrored) in the stream block
// after the 40-byte header, 56 bytes in all; it decodes as the 40-byte record with the flags.
void TestRemuxedRecord() {
  struct Record {
    BITMAPINFOHEADER header;
    unsigned char block[16];
  };
  Record plain;
  std::memset(&plain, 0, sizeof plain);
  plain.header.biSize = sizeof plain.header;
  plain.header.biWidth = 4;
  plain.header.biHeight = 1;
  plain.header.biPlanes = 1;
  plain.header.biBitCount = 16;
  plain.header.biCompression = kDrk1;
  plain.header.biSizeImage = sizeof kCodedFrame;
  plain.header.biXPelsPerMeter = 0x800020;
  Record remuxed = plain;
  remuxed.header.biSize = sizeof remuxed;
  remuxed.header.biXPelsPerMeter = 0;
  // Bytes 8 to 11 hold the flags in little-endian order: 0x20, 0, 0x80, 0 is 0x00800020, the value
  // plain carries in biXPelsPerMeter.
  const unsigned char block[16] = {'D', 'R', 'K', 'F', 16, 0, 1, 0, 0x20, 0, 0x80, 0, 0, 0, 0, 0};
  std::memcpy(remuxed.block, block, sizeof block);
  Record unmirrored = plain;
  unmirrored.header.biXPelsPerMeter = 0x800000;
  const std::vector<unsigned char> expected = DecodeWithRecord(&plain);
  // This check gives the next one its meaning: if both records were refused, two empty pictures
  // would compare equal.
  Check(expected.size() == sizeof kCodedYuy2, "the 40-byte mirrored record decodes");
  Check(DecodeWithRecord(&remuxed) == expected, "the remuxed record decodes as the original");
  // Clearing 0x20 must change the picture. Otherwise the comparison above would also pass if the
  // flag were ignored in both records.
  Check(DecodeWithRecord(&unmirrored) != expected, "the mirror shows in the picture");
  // A longer record without the block is refused, as before.
  Record other = remuxed;
  // Only the first tag byte changes; biSize stays 56, so the refusal comes from the block's
  // content and not from its length.
  other.block[0] = 'X';
  Check(DecodeWithRecord(&other).empty(), "a longer record without the block is refused");
}

namespace hf = drk_host_frames;
// Supplies the eleven fields after the name for cases that share the coded frame of host_frames.h.
// The bytes argument must be a real array, since sizeof on a pointer would give the wrong expected
// size.
#define DRK_HOST_FRAME(output, bits, bytes)                                                    \
  kDrk1, kDrk1, hf::kWidth, hf::kHeight, static_cast<LONG>(hf::kStreamFlags), hf::kCodedFrame, \
      sizeof hf::kCodedFrame, output, bits, bytes, sizeof bytes

const DecodeCase kDecodeCases[] = {
    {"DRK1 to YUY2", kDrk1, kDrk1, 4, 1, 0x800000, kCodedFrame, sizeof kCodedFrame, kYuy2, 16,
     kCodedYuy2, sizeof kCodedYuy2},
    {"DRK1 to UYVY", kDrk1, kDrk1, 4, 1, 0x800000, kCodedFrame, sizeof kCodedFrame,
     mmioFOURCC('U', 'Y', 'V', 'Y'), 16, kCodedUyvy, sizeof kCodedUyvy},
    {"YUY2 to YUY2", kYuy2, kYuy2, 4, 2, 0, kYuy2Picture, sizeof kYuy2Picture, kYuy2, 16,
     kYuy2Picture, sizeof kYuy2Picture},
    {"YUY2 to UYVY", kYuy2, kYuy2, 4, 2, 0, kYuy2Picture, sizeof kYuy2Picture,
     mmioFOURCC('U', 'Y', 'V', 'Y'), 16, kYuy2AsUyvy, sizeof kYuy2AsUyvy},
    {"DRK1 to RGB 16", DRK_HOST_FRAME(BI_RGB, 16, hf::kRgb16)},
    {"DRK1 to RGB 24", DRK_HOST_FRAME(BI_RGB, 24, hf::kRgb24)},
    {"DRK1 to RGB 32", DRK_HOST_FRAME(BI_RGB, 32, hf::kRgb32)},
    {"DRK1 to RGB 8", DRK_HOST_FRAME(BI_RGB, 8, hf::kRgb8)},
    {"DRK1 to YV12", DRK_HOST_FRAME(mmioFOURCC('Y', 'V', '1', '2'), 12, hf::kYv12)},
};
#undef DRK_HOST_FRAME

}  // namespace

int main() {
  for (const DecodeCase& c : kDecodeCases) TestDecode(c);
  TestRemuxedRecord();

  TestInstance(kDrk1, L"Dravik ROMU1-DRK1 1.2");
  TestInstance(kYuy2, L"Dravik ROMU1-YUY2 1.2");
  // Lower-case handlers must open the same codec kinds and report the same descriptions.
  TestInstance(mmioFOURCC('d', 'r', 'k', '1'), L"Dravik ROMU1-DRK1 1.2");
  TestInstance(mmioFOURCC('y', 'u', 'y', '2'), L"Dravik ROMU1-YUY2 1.2");

  // The codec only decompresses: compress and draw opens are refused.
  HIC compress = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_COMPRESS);
  Check(compress == nullptr, "ICOpen in compress mode is refused");
  if (compress) ICClose(compress);
  HIC draw = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DRAW);
  Check(draw == nullptr, "ICOpen in draw mode is refused");
  if (draw) ICClose(draw);

  // Two instances at once.
  HIC a = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DECOMPRESS);
  HIC b = ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_QUERY);
  Check(a && b, "two instances open");
  if (a && b) {
    CheckEq(ICSendMessage(a, kValidateInstance, 0, 0), ICERR_OK, "first instance valid");
    CheckEq(ICSendMessage(b, kValidateInstance, 0, 0), ICERR_OK, "second instance valid");
  }
  // Each handle is closed on its own condition, because one open may succeed when the other fails.
  if (a) ICClose(a);
  if (b) ICClose(b);

  return drk::host::Report();
}
