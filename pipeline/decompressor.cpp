// SPDX-License-Identifier: BSD-2-Clause
// Release of the blocks owned by the decompression state: both sequences and scaling.
#include "pipeline/decompressor.h"
#include "platform/heap.h"

namespace drk {
namespace {

template <typename T>
void Release(T*& block) {
  if (block) {
    platform::FreeBlock(block);
    block = nullptr;
  }
}

}  // namespace

void ReleaseSequence(Sequence& sequence) {
  Release(sequence.stagingFrame);
  Release(sequence.palette);
  Release(sequence.conversionTables);
  for (DecodeTables*& t : sequence.decodeTables) Release(t);
}

void ResetDecompressor(Decompressor& d) {
  ReleaseSequence(d.ordinary);
  ReleaseSequence(d.extended);
  for (ScalingSlot& slot : d.scaling) {
    Release(slot.tables[kHorizontal]);
    Release(slot.tables[kVertical]);
  }
  Release(d.yuy2Buffer);
  d = Decompressor{};
}

}  // namespace drk
