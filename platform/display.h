// SPDX-License-Identifier: BSD-2-Clause
// Window system and GDI service: the screen depth, the system palette, palette objects and the
// nearest palette index. The Linux build stands in for a display: its depth comes from
// DRKPLAY_SCREEN_BITS (default 32) and its system palette from the JASC-PAL file named by
// DRKPLAY_SYSTEM_PALETTE (default: on an 8-bit screen the 20 static colours of a 256-colour
// display, the rest black; on any other screen none, as a display without palettes answers).
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk::platform {

// Bits per pixel of a display context of the desktop window, taken as a 16-bit unsigned value.
std::uint16_t ScreenBitsPerPixel();

// A display context of the desktop window; release it with ReleaseDesktopContext.
HDC GetDesktopContext();
void ReleaseDesktopContext(HDC dc);

// Reads `count` system palette entries from index `first`; answers the number read (0 on failure,
// and on a display without a system palette).
std::uint32_t ReadSystemPaletteEntries(HDC dc, std::uint32_t first, std::uint32_t count,
                                       PALETTEENTRY* entries);

// A palette object made from a logical palette, or nullptr; NearestPaletteIndex answers the index
// of its entry nearest to the colour (red in bits 0-7, green 8-15, blue 16-23).
HPALETTE CreatePaletteObject(const LOGPALETTE256* palette);
std::uint32_t NearestPaletteIndex(HPALETTE palette, COLORREF colour);
void DeletePaletteObject(HPALETTE palette);

}  // namespace drk::platform
