// SPDX-License-Identifier: BSD-2-Clause
// The decode tables of every writer and precision for the tests and benchmarks that call the
// decoders directly, each built on first use and kept for the process.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/decode_tables.h"
#include "decode/decoder.h"

namespace drk::test {

// `outputMode` one of the decoder writers (kOutputYuy2 ...), `precision` 5 to 7.
inline const DecodeTables& DecodeTablesFor(std::uint32_t outputMode, std::uint32_t precision) {
  static std::unique_ptr<DecodeTables> tables[kOutputModeCount][8];
  std::unique_ptr<DecodeTables>& slot = tables[outputMode][precision & 7];
  if (!slot) {
    slot = std::make_unique<DecodeTables>();
    FillDecodeTables(slot.get(), precision, outputMode);
  }
  return *slot;
}

}  // namespace drk::test
