// SPDX-License-Identifier: BSD-2-Clause
// The logo bitmap file: where it is (the install directory's Insignia folder and the LogoFile
// name from the registry) and loading it once per process into the logo record of overlay/marks.h.
#pragma once

#include <cstdint>

namespace drk {

// Fills the logo record's path field: the install directory ("Path" under HKLM
// "Software\Dravik\ProductID", "c:\Program Files\Dravik Tamsel NT" by default) + "\Insignia\" +
// the logo name ("LogoFile" under HKCU "Software\Dravik\Tamsel\Private\DrkVCap1", "DRAVIK" by
// default) + ".bmp". Answers false, leaving no usable path, when the name is not a plain file name
// (a path separator, a drive colon, "..", or empty) or when the whole path does not fit the field;
// a path is never cut short.
bool ComposeLogoPath();

// 1 when a logo is present (loaded now or earlier), 0 when none can be loaded. The file must be a
// one-bit bitmap 8 to 64 pixels wide (a multiple of 8) and 2 to 32 rows high, stored bottom-up;
// its rows are kept in file order. A failed attempt changes nothing and is repeated at the next
// call. Called by the first open under the instance list lock.
std::uint32_t LoadLogo();

// Test support: forgets the loaded logo so that the next first open loads again. Only while no
// instance is open.
void ForgetLogo();

}  // namespace drk
