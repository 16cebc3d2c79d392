// SPDX-License-Identifier: BSD-2-Clause
// Process-wide settings and the MMX flag. The driver reads them from the registry and the
// processor (driver/settings_readers.cpp, driver/instance.cpp); the pipeline reads them once per
// frame or sequence beginning and hands the kernels what they need as plain parameters, so nothing
// below the pipeline reads a process global. Any open may rewrite them while other instances
// decode, so each is an atomic 32-bit value read and written with relaxed order: a reader takes
// whatever value is current.
#pragma once

#include <atomic>
#include <cstdint>

namespace drk {

struct ProcessSettings {
  std::atomic<std::uint32_t> mmx{0};                  // the processor reports MMX (first open)
  std::atomic<std::uint32_t> split3D{0};              // "Split3D" (every open)
  std::atomic<std::uint32_t> microsoftYuy2{0};        // "MicrosoftYUY2" (every open)
  std::atomic<std::uint32_t> chromaAlwaysEnabled{0};  // "ChromaAlwaysEnabled" (process attach)
};

ProcessSettings& Settings();

inline std::uint32_t LoadSetting(const std::atomic<std::uint32_t>& value) {
  return value.load(std::memory_order_relaxed);
}
inline void StoreSetting(std::atomic<std::uint32_t>& value, std::uint32_t v) {
  value.store(v, std::memory_order_relaxed);
}

// The settings one frame, or one sequence beginning, works with: read once at its start and handed
// to the kernels as plain values.
struct DecodeSettings {
  bool mmx;                     // the MMX flag: which results decoders, converters, stretchers give
  bool split3D;                 // "Split3D": where the second field of a split frame goes
  bool chromaAlwaysEnabled;     // "ChromaAlwaysEnabled": the RGB tables' white limit and fade
  std::uint32_t microsoftYuy2;  // "MicrosoftYUY2": turn the rows of YUY2 inputs over
};

inline DecodeSettings ReadDecodeSettings() {
  const ProcessSettings& s = Settings();
  return {LoadSetting(s.mmx) != 0, LoadSetting(s.split3D) != 0,
          LoadSetting(s.chromaAlwaysEnabled) != 0, LoadSetting(s.microsoftYuy2)};
}

}  // namespace drk
