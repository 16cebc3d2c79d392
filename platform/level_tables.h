// One kernel table per instruction-set level, each filled by its family's Init(table, level) at
// the first call for any level: the shared holder of the kernel families' LevelTables.
//
// Included by the families' table files only, never by a vector form: its inline routines are
// built with the target's baseline flags.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

namespace drk::platform {

template <typename Table, void (*kInit)(Table*, CpuLevel)>
const Table& LevelTable(CpuLevel level) {
  struct Tables {
    Table level[kCpuLevelCount];
    Tables() {
      for (std::uint32_t i = 0; i < kCpuLevelCount; ++i) kInit(&level[i], static_cast<CpuLevel>(i));
    }
  };
  static const Tables tables;
  const auto i = static_cast<std::uint32_t>(level);
  return tables.level[i < kCpuLevelCount ? i : 0];
}

}  // namespace drk::platform
