// SPDX-License-Identifier: BSD-2-Clause
// The records of the host protocol under the platform's own names, for driver/, formats/ and the
// sequence code: BITMAPINFOHEADER, ICOPEN, ICINFO, ICDECOMPRESS, ICDECOMPRESSEX, the palette
// records, and the integer types of the driver procedure.
//
// The Windows build takes them from the system headers and checks that they have the layout of our
// own declarations (platform/abi_records.h); the Linux build uses our declarations.
#pragma once

#include "platform/abi_records.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
// clang-format on

namespace drkabi::check {
#define DRK_SAME_RECORD(T)                                     \
  static_assert(sizeof(::T) == sizeof(drkabi::T), #T " size"); \
  static_assert(alignof(::T) == alignof(drkabi::T), #T " alignment")
#define DRK_SAME_FIELD(T, f) \
  static_assert(offsetof(::T, f) == offsetof(drkabi::T, f), #T "." #f " offset")
DRK_SAME_RECORD(BITMAPINFOHEADER);
DRK_SAME_FIELD(BITMAPINFOHEADER, biWidth);
DRK_SAME_FIELD(BITMAPINFOHEADER, biBitCount);
DRK_SAME_FIELD(BITMAPINFOHEADER, biCompression);
DRK_SAME_FIELD(BITMAPINFOHEADER, biXPelsPerMeter);
DRK_SAME_FIELD(BITMAPINFOHEADER, biYPelsPerMeter);
DRK_SAME_FIELD(BITMAPINFOHEADER, biClrImportant);
DRK_SAME_RECORD(RGBQUAD);
DRK_SAME_RECORD(PALETTEENTRY);
DRK_SAME_RECORD(ICOPEN);
DRK_SAME_FIELD(ICOPEN, fccType);
DRK_SAME_FIELD(ICOPEN, fccHandler);
DRK_SAME_FIELD(ICOPEN, dwFlags);
DRK_SAME_FIELD(ICOPEN, dwError);
DRK_SAME_FIELD(ICOPEN, dnDevNode);
DRK_SAME_RECORD(ICINFO);
DRK_SAME_FIELD(ICINFO, dwVersionICM);
DRK_SAME_FIELD(ICINFO, szName);
DRK_SAME_FIELD(ICINFO, szDescription);
DRK_SAME_FIELD(ICINFO, szDriver);
DRK_SAME_RECORD(ICDECOMPRESS);
DRK_SAME_FIELD(ICDECOMPRESS, lpbiInput);
DRK_SAME_FIELD(ICDECOMPRESS, lpInput);
DRK_SAME_FIELD(ICDECOMPRESS, lpbiOutput);
DRK_SAME_FIELD(ICDECOMPRESS, lpOutput);
DRK_SAME_FIELD(ICDECOMPRESS, ckid);
DRK_SAME_RECORD(ICDECOMPRESSEX);
DRK_SAME_FIELD(ICDECOMPRESSEX, lpbiSrc);
DRK_SAME_FIELD(ICDECOMPRESSEX, lpDst);
DRK_SAME_FIELD(ICDECOMPRESSEX, xDst);
DRK_SAME_FIELD(ICDECOMPRESSEX, dySrc);
DRK_SAME_RECORD(OSVERSIONINFOEXW);
static_assert(sizeof(::WCHAR) == sizeof(drkabi::WCHAR));
static_assert(sizeof(::LPARAM) == sizeof(drkabi::LPARAM));
static_assert(sizeof(::LRESULT) == sizeof(drkabi::LRESULT));
static_assert(sizeof(::DWORD_PTR) == sizeof(drkabi::DWORD_PTR));
static_assert(sizeof(::LONG) == sizeof(drkabi::LONG));
static_assert(ICERR_BADHANDLE == drk::msg::kIcErrBadHandle);
static_assert(ICM_DECOMPRESSEX_END == drk::msg::kIcmDecompressExEnd);
static_assert(ICM_DRAW_REALIZE == drk::msg::kIcmDrawRealize);
static_assert(ICM_GETQUALITY == drk::msg::kIcmGetQuality);
static_assert(ICDECOMPRESS_HURRYUP == drk::msg::kIcDecompressHurryUp);
static_assert(ICDECOMPRESS_NULLFRAME == drk::msg::kIcDecompressNullFrame);
#undef DRK_SAME_RECORD
#undef DRK_SAME_FIELD
}  // namespace drkabi::check

// Our own spelling of the 256-entry logical palette, valid for both builds.
using drkabi::LOGPALETTE256;
#define DRK_DRIVERPROC_CALL CALLBACK

#else  // Linux: our declarations are the records.

using drkabi::BITMAPINFOHEADER;
using drkabi::BOOL;
using drkabi::BYTE;
using drkabi::COLORREF;
using drkabi::DWORD;
using drkabi::DWORD_PTR;
using drkabi::HDC;
using drkabi::HDRVR;
using drkabi::HMODULE;
using drkabi::HPALETTE;
using drkabi::HWND;
using drkabi::ICDECOMPRESS;
using drkabi::ICDECOMPRESSEX;
using drkabi::ICINFO;
using drkabi::ICOPEN;
using drkabi::LOGPALETTE256;
using drkabi::LONG;
using drkabi::LPARAM;
using drkabi::LPVOID;
using drkabi::LRESULT;
using drkabi::OSVERSIONINFOEXW;
using drkabi::PALETTEENTRY;
using drkabi::RGBQUAD;
using drkabi::UINT;
using drkabi::WCHAR;
using drkabi::WORD;
#define DRK_DRIVERPROC_CALL

#endif

static_assert(sizeof(LOGPALETTE256) == 1028);

// The one exported entry point, with the platform's declaration of a driver procedure. The Windows
// build exports it by name through a module definition file; the Linux build gives it default
// visibility, and a version script keeps every other symbol local.
#if defined(_WIN32)
#define DRK_EXPORT
#else
#define DRK_EXPORT __attribute__((visibility("default")))
#endif
extern "C" DRK_EXPORT LRESULT DRK_DRIVERPROC_CALL DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver,
                                                             UINT uMsg, LPARAM lParam1,
                                                             LPARAM lParam2);
