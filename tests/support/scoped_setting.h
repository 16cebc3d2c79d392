// SPDX-License-Identifier: BSD-2-Clause
// Sets one of the process settings (the MMX flag, Split3D, MicrosoftYUY2, ChromaAlwaysEnabled) for
// a scope and puts the value it had back afterwards.
#pragma once

#include <atomic>
#include <cstdint>

#include "pipeline/settings.h"

namespace drk::test {

class ScopedSetting {
 public:
  ScopedSetting(std::atomic<std::uint32_t>& setting, std::uint32_t value)
      : setting_(setting), saved_(LoadSetting(setting)) {
    StoreSetting(setting_, value);
  }
  ~ScopedSetting() { StoreSetting(setting_, saved_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::atomic<std::uint32_t>& setting_;
  std::uint32_t saved_;
};

}  // namespace drk::test
