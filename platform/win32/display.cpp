// SPDX-License-Identifier: BSD-2-Clause
// The window system and GDI service on the real display.
#include "platform/display.h"

#include "platform/win32/win32.h"

namespace drk::platform {

// Passes screen and palette requests straight to GDI, using the desktop window's device context. A
// context taken from GetDesktopContext stays with the caller until ReleaseDesktopContext, while
// the depth query takes and returns its own and answers 0 without one.
std::uint16_t ScreenBitsPerPixel() {
  HDC dc = GetDC(GetDesktopWindow());
  int bits = dc ? GetDeviceCaps(dc, BITSPIXEL) : 0;
  if (dc) ReleaseDC(GetDesktopWindow(), dc);
  return static_cast<std::uint16_t>(bits);
}

HDC GetDesktopContext() {
  return GetDC(GetDesktopWindow());
}

void ReleaseDesktopContext(HDC dc) {
  if (dc) ReleaseDC(GetDesktopWindow(), dc);
}

std::uint32_t ReadSystemPaletteEntries(HDC dc, std::uint32_t first, std::uint32_t count,
                                       PALETTEENTRY* entries) {
  return GetSystemPaletteEntries(dc, first, count, entries);
}

HPALETTE CreatePaletteObject(const LOGPALETTE256* palette) {
  // LOGPALETTE declares a single entry; CreatePalette learns from the record's entry count how
  // many follow, so that must be set.
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(palette));
}

std::uint32_t NearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  return GetNearestPaletteIndex(palette, colour);
}

void DeletePaletteObject(HPALETTE palette) {
  if (palette) DeleteObject(palette);
}

}  // namespace drk::platform
