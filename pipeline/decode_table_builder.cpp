// SPDX-License-Identifier: BSD-2-Clause
// BuildDecodeTables: the decode tables of precisions 5, 6 and 7 in table slots 1-3 of a sequence,
// for the sequence's writer. Existing blocks are refilled in place, so a fallback to the YUY2
// writer in the middle of a sequence allocates nothing.
#include "pipeline/decode_table_builder.h"

#include "decode/decode_tables.h"
#include "decode/frame_header.h"
#include "platform/heap.h"

namespace drk {

LRESULT BuildDecodeTables(Sequence& sequence) {
  DecodeTables** slots = sequence.decodeTables;
  const std::uint32_t outputMode = sequence.outputMode;
  for (std::uint32_t slot = 1; slot < 4; ++slot) {
    if (slots[slot] == nullptr) {
      slots[slot] = static_cast<DecodeTables*>(platform::AllocateBlock(sizeof(DecodeTables)));
      if (slots[slot] == nullptr) return msg::kIcErrMemory;
    }
    FillDecodeTables(slots[slot], PrecisionOfSlot(slot), outputMode);
  }
  return msg::kIcErrOk;
}

}  // namespace drk
