// SPDX-License-Identifier: BSD-2-Clause
// The shared holder of the kernel families' tables: one table per instruction-set level, each
// filled by its family's Init(table, level) at the first call for any level, the table of the
// active level, and the walk over the levels at which an entry changes (for the checker and the
// benchmarks).
//
// Never included by a vector form: its inline routines are built with the target's baseline
// flags.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cpu.h"

namespace drk::platform {

// The level a table for `level` is filled at: the vector forms are built for their level, and even
// filling a table runs their code, so no level above the processor's is ever filled in. A table
// for a level above DetectedCpuLevel() is the table of DetectedCpuLevel().
inline CpuLevel FillLevel(CpuLevel level) {
  const CpuLevel detected = DetectedCpuLevel();
  return level > detected ? detected : level;
}

template <typename Table, void (*kInit)(Table*, CpuLevel)>
const Table& LevelTable(CpuLevel level) {
  struct Tables {
    Table level[kCpuLevelCount];
    Tables() {
      for (std::uint32_t i = 0; i < kCpuLevelCount; ++i) {
        kInit(&level[i], FillLevel(static_cast<CpuLevel>(i)));
      }
    }
  };
  static const Tables tables;
  const auto i = static_cast<std::uint32_t>(level);
  return tables.level[i < kCpuLevelCount ? i : 0];
}

// The table of ActiveCpuLevel().
template <typename Table, void (*kInit)(Table*, CpuLevel)>
const Table& ActiveLevelTable() {
  static const Table& active = LevelTable<Table, kInit>(ActiveCpuLevel());
  return active;
}

// The levels up to the detected one at which `at(level)` (an entry of a table) differs from
// `at` of the level below, lowest first; C always.
template <typename At>
std::vector<CpuLevel> LevelsWhereChanged(At at) {
  std::vector<CpuLevel> levels = {CpuLevel::kC};
  for (std::uint32_t i = 1; i <= static_cast<std::uint32_t>(DetectedCpuLevel()); ++i) {
    const auto level = static_cast<CpuLevel>(i);
    if (at(level) != at(static_cast<CpuLevel>(i - 1))) levels.push_back(level);
  }
  return levels;
}

}  // namespace drk::platform
