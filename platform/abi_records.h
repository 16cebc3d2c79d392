// SPDX-License-Identifier: BSD-2-Clause
// The Win32 and Video for Windows records, types and constants that DrkPlay1 exchanges with its
// host, declared from the platform's public documentation.
//
// The layout is the one the records have on Windows for the same pointer width: DWORD and UINT are
// 32-bit unsigned, LONG 32-bit signed, WORD 16-bit, WCHAR 16-bit, and LPARAM, LRESULT and DWORD_PTR
// pointer-sized. The Linux build uses these declarations as its records; the Windows build takes
// the records from the system headers and checks them against these (platform/records.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace drkabi {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WCHAR = char16_t;
using DWORD_PTR = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPVOID = void*;
using HDRVR = struct HDRVR__*;
using HDC = struct HDC__*;
using HWND = struct HWND__*;
using HMODULE = struct HINSTANCE__*;
using HPALETTE = struct HPALETTE__*;
using COLORREF = DWORD;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// A logical palette with room for 256 entries (the platform declares one entry and lets callers
// allocate more; every palette of this codec has 256).
struct LOGPALETTE256 {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[256];
};

struct ICOPEN {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;
  LRESULT dwError;
  LPVOID pV1Reserved;
  LPVOID pV2Reserved;
  DWORD dnDevNode;
};

struct ICINFO {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
};

struct ICDECOMPRESS {
  DWORD dwFlags;
  BITMAPINFOHEADER* lpbiInput;
  LPVOID lpInput;
  BITMAPINFOHEADER* lpbiOutput;
  LPVOID lpOutput;
  DWORD ckid;
};

struct ICDECOMPRESSEX {
  DWORD dwFlags;
  BITMAPINFOHEADER* lpbiSrc;
  LPVOID lpSrc;
  BITMAPINFOHEADER* lpbiDst;
  LPVOID lpDst;
  int xDst;
  int yDst;
  int dxDst;
  int dyDst;
  int xSrc;
  int ySrc;
  int dxSrc;
  int dySrc;
};

// The wide version record of 284 bytes (the extended form).
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(ICINFO) == 568);
static_assert(offsetof(ICINFO, szName) == 24);
static_assert(offsetof(ICINFO, szDescription) == 56);
static_assert(offsetof(ICINFO, szDriver) == 312);
static_assert(sizeof(LOGPALETTE256) == 1028);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "32- or 64-bit targets only");
static_assert(sizeof(ICOPEN) == (sizeof(void*) == 8 ? 56 : 36));
static_assert(offsetof(ICOPEN, dwError) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(sizeof(ICDECOMPRESS) == (sizeof(void*) == 8 ? 48 : 24));
static_assert(sizeof(ICDECOMPRESSEX) == (sizeof(void*) == 8 ? 72 : 52));
static_assert(offsetof(ICDECOMPRESSEX, xDst) == (sizeof(void*) == 8 ? 40 : 20));

// FourCC codes: the four bytes in memory order, read as one little-endian 32-bit word.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

}  // namespace drkabi

// Constants of the installable-driver and ICM protocols. Plain values, the same on every platform;
// they are defined here once under the platform's names for code that does not see the platform
// headers, and under a namespace so that they never clash with the platform's own macros.
namespace drk::msg {

using drkabi::DWORD;
using drkabi::UINT;

// Installable-driver messages.
inline constexpr UINT kDrvLoad = 1;
inline constexpr UINT kDrvEnable = 2;
inline constexpr UINT kDrvOpen = 3;
inline constexpr UINT kDrvClose = 4;
inline constexpr UINT kDrvDisable = 5;
inline constexpr UINT kDrvFree = 6;
inline constexpr UINT kDrvConfigure = 7;
inline constexpr UINT kDrvQueryConfigure = 8;
inline constexpr UINT kDrvInstall = 9;
inline constexpr UINT kDrvRemove = 10;
inline constexpr long kDrvCnfRestart = 2;

// ICM messages (ICM_USER = 0x4000, ICM_RESERVED = 0x5000).
inline constexpr UINT kIcmCompressGetFormat = 0x4004;
inline constexpr UINT kIcmCompressGetSize = 0x4005;
inline constexpr UINT kIcmCompressQuery = 0x4006;
inline constexpr UINT kIcmCompressBegin = 0x4007;
inline constexpr UINT kIcmCompress = 0x4008;
inline constexpr UINT kIcmCompressEnd = 0x4009;
inline constexpr UINT kIcmDecompressGetFormat = 0x400A;
inline constexpr UINT kIcmDecompressQuery = 0x400B;
inline constexpr UINT kIcmDecompressBegin = 0x400C;
inline constexpr UINT kIcmDecompress = 0x400D;
inline constexpr UINT kIcmDecompressEnd = 0x400E;
inline constexpr UINT kIcmDrawBegin = 0x400F;
inline constexpr UINT kIcmDrawGetPalette = 0x4010;
inline constexpr UINT kIcmDrawUpdate = 0x4011;
inline constexpr UINT kIcmDrawStart = 0x4012;
inline constexpr UINT kIcmDrawStop = 0x4013;
inline constexpr UINT kIcmDrawBits = 0x4014;
inline constexpr UINT kIcmDrawEnd = 0x4015;
inline constexpr UINT kIcmDecompressSetPalette = 0x401D;
inline constexpr UINT kIcmDecompressGetPalette = 0x401E;
inline constexpr UINT kIcmDrawQuery = 0x401F;
inline constexpr UINT kIcmDrawGetTime = 0x4020;
inline constexpr UINT kIcmDraw = 0x4021;
inline constexpr UINT kIcmDrawWindow = 0x4022;
inline constexpr UINT kIcmDrawSetTime = 0x4023;
inline constexpr UINT kIcmDrawRealize = 0x4024;
inline constexpr UINT kIcmDrawFlush = 0x4025;
inline constexpr UINT kIcmDrawRenderBuffer = 0x4026;
inline constexpr UINT kIcmDrawStartPlay = 0x4027;
inline constexpr UINT kIcmDrawStopPlay = 0x4028;
inline constexpr UINT kIcmGetBuffersWanted = 0x4029;
inline constexpr UINT kIcmGetDefaultKeyFrameRate = 0x402A;
inline constexpr UINT kIcmDrawSuggestFormat = 0x4032;
inline constexpr UINT kIcmDrawChangePalette = 0x4033;
inline constexpr UINT kIcmDrawIdle = 0x4034;
inline constexpr UINT kIcmDecompressExBegin = 0x403C;
inline constexpr UINT kIcmDecompressExQuery = 0x403D;
inline constexpr UINT kIcmDecompressEx = 0x403E;
inline constexpr UINT kIcmDecompressExEnd = 0x403F;
inline constexpr UINT kIcmGetState = 0x5000;
inline constexpr UINT kIcmSetState = 0x5001;
inline constexpr UINT kIcmGetInfo = 0x5002;
inline constexpr UINT kIcmConfigure = 0x500A;
inline constexpr UINT kIcmAbout = 0x500B;
inline constexpr UINT kIcmGetDefaultQuality = 0x501E;
inline constexpr UINT kIcmGetQuality = 0x501F;
inline constexpr UINT kIcmSetQuality = 0x5020;
// Private: answers whether an identifier is an open instance of this codec.
inline constexpr UINT kValidateInstance = 0x7001;

// ICM results.
inline constexpr long kIcErrOk = 0;
inline constexpr long kIcErrUnsupported = -1;
inline constexpr long kIcErrBadFormat = -2;
inline constexpr long kIcErrMemory = -3;
inline constexpr long kIcErrInternal = -4;
inline constexpr long kIcErrBadParam = -6;
inline constexpr long kIcErrBadHandle = -8;

// ICOPEN modes.
inline constexpr DWORD kIcModeCompress = 1;
inline constexpr DWORD kIcModeDecompress = 2;
inline constexpr DWORD kIcModeFastDecompress = 3;
inline constexpr DWORD kIcModeQuery = 4;
inline constexpr DWORD kIcModeFastCompress = 5;
inline constexpr DWORD kIcModeDraw = 8;

// ICDECOMPRESS and ICDECOMPRESSEX flags.
inline constexpr DWORD kIcDecompressHurryUp = 0x80000000u;
inline constexpr DWORD kIcDecompressNullFrame = 0x10000000u;

inline constexpr DWORD kIcVersion = 0x0104;

// Bitmap compressions that are not FourCCs.
inline constexpr DWORD kBiRgb = 0;
inline constexpr DWORD kBiBitfields = 3;

// Message box styles.
inline constexpr UINT kMbOk = 0x0;
inline constexpr UINT kMbIconInformation = 0x40;

}  // namespace drk::msg
