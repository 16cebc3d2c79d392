// SPDX-License-Identifier: BSD-2-Clause
// Controls that only the Linux stand-ins of the platform layer have: reloading the registry file,
// overriding the module and system services, and filling the table of stand-in libraries that
// LoadLibraryPath serves. Only tests call these, and only the tests' library (drkplay1_testing)
// defines them but StandInDefDriverProc, which the stand-in multimedia library exports; the
// Windows build has no counterpart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/records.h"

namespace drk::platform::standins {

// Registry. Drops both hives and the file UseRegistryFile chose; the next registry call loads the
// file named by DRKPLAY_REGISTRY again
// (or starts empty when the variable is unset).
void ResetRegistry();

// Executable path. `path` is used as it stands (for example u"C:\\Tools\\Player.exe"); nullptr
// returns to the real executable. SetExecutablePathUnavailable makes GetExecutablePath answer 0.
void SetExecutablePath(const char16_t* path);
void SetExecutablePathUnavailable();

// System directory: u"C:\\windows\\system32" until set; nullptr returns to that default.
// SetSystemDirectoryUnavailable makes GetSystemDirectoryPath answer 0.
void SetSystemDirectory(const char16_t* path);
void SetSystemDirectoryUnavailable();

// Operating system version: 10.0 until set. SetOsVersionUnavailable makes GetOsVersion fail.
void SetOsVersion(std::uint32_t major, std::uint32_t minor);
void SetOsVersionUnavailable();

// Executable path, system directory and version back to their defaults.
void RestoreDefaultModuleServices();

// Stand-in libraries: a library is a path (compared case-blind, a run of backslashes counting as
// one) and a table of named entry points. Registering a path that is already registered replaces
// its table. Names and addresses are copied; an entry with a null address is not exported.
struct StandInExport {
  const char* name;
  void* address;
};
void RegisterStandInLibrary(const char16_t* path, const StandInExport* exports, std::size_t count);
// Removes every library, the system copy of the multimedia library included, and zeroes the
// counters. Handles that are still loaded stay valid until they are freed.
void ClearStandInLibraries();
// Clear, then register the system copy of the multimedia library again: it lives at the system
// directory followed by "\winmm.dll" (following SetSystemDirectory) and exports the 29 entry points
// that the codec's binding resolves, DefDriverProc among them.
void RestoreDefaultStandInLibraries();
// Successful loads and frees of the library at `path` since the last clear (or ResetLibraryCounts).
int LibraryLoadCount(const char16_t* path);
int LibraryFreeCount(const char16_t* path);
void ResetLibraryCounts();

// The DefDriverProc of the default system copy: 1 for DRV_LOAD, DRV_FREE, DRV_ENABLE, DRV_DISABLE,
// DRV_INSTALL and DRV_REMOVE, 0 for every other message.
LRESULT StandInDefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                             LPARAM lParam2);

// Palette objects made by CreatePaletteObject and not yet deleted.
long LivePaletteObjects();

}  // namespace drk::platform::standins
