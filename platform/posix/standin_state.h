// SPDX-License-Identifier: BSD-2-Clause
// The state of the Linux stand-ins that the tests' controls (standins.h, defined in the library
// only the tests link, drkplay1_testing) set and read: the module services' overrides and the
// table of stand-in libraries, the count of live palette objects, and the registry's reload. The
// shipped library holds this state and never changes it but through its own services.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/module.h"

namespace drk::platform::posix {

inline constexpr char16_t kDefaultSystemDirectory[] = u"C:\\windows\\system32";
inline constexpr std::uint32_t kDefaultMajorVersion = 10;
inline constexpr std::uint32_t kDefaultMinorVersion = 0;

using Exports = std::vector<std::pair<std::string, void*>>;

struct StandInLibrary {
  std::u16string key;  // normalised path; empty for the system copy, whose path follows the
                       // system directory
  bool systemCopy = false;
  Exports exports;
};

struct Counts {
  int loads = 0;
  int frees = 0;
};

struct ModuleState {
  std::mutex mutex;
  bool executableUnavailable = false;
  std::optional<std::u16string> executableOverride;
  bool systemDirectoryUnavailable = false;
  std::u16string systemDirectory = kDefaultSystemDirectory;
  bool versionUnavailable = false;
  std::uint32_t majorVersion = kDefaultMajorVersion;
  std::uint32_t minorVersion = kDefaultMinorVersion;
  std::vector<StandInLibrary> libraries;
  std::map<std::u16string, Counts> counts;
  std::set<LibraryRecord*> loaded;
};

// Built on first use (with the system copy of the multimedia library in its table), whatever the
// order of static construction; never destroyed.
ModuleState& State();
// Case-blind, and a run of backslashes counts as one, as the platform's path handling has it.
std::u16string NormalisePath(std::u16string_view path);
// Adds the system copy of the multimedia library to the table. Called with the lock held.
void AddSystemCopy(ModuleState& state);

// Palette objects made and not yet deleted.
extern std::atomic<long> livePaletteObjects;

// Drops both hives and the file UseRegistryFile chose; the next registry call loads the file named
// by DRKPLAY_REGISTRY again (or starts empty when the variable is unset).
void UnloadRegistry();

}  // namespace drk::platform::posix
