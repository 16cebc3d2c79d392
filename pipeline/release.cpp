// Release of the blocks owned by the decompression sequences and by scaling.
#include "pipeline/sequence.h"
#include "platform/heap.h"

namespace drk {
namespace {

// Frees the blocks picked by a bit mask and nulls each pointer through its reference, so a
// repeated release finds nothing left to free.
template <typename T>
void Release(T*& block) {
  if (block) {
    platform::FreeBlock(block);
    block = nullptr;
  }
}

}  // namespace

void ReleaseSequenceResources(CodecInstance* instance, std::uint32_t which) {
  if (which & kReleaseOrdinary) {
    Release(instance->stagingFrame);
    Release(instance->conversionTables);
    // The loop variable is a reference so that the array's own element is cleared, not a copy.
    for (DecodeTables*& t : instance->decodeTables) Release(t);
  }
  if (which & kReleaseExtended) {
    Release(instance->exPalette);
    Release(instance->exConversionTables);
    for (DecodeTables*& t : instance->exDecodeTables) Release(t);
  }
  // An exact match, not a bit test: both sequences share the scaling slots and yuy2Buffer, so
  // releasing just one leaves them alone.
  if (which == kReleaseAll) {
    for (int slot = 0; slot < kStretchSlots; ++slot) {
      Release(instance->stretchTables[kHorizontal][slot]);
      Release(instance->stretchTables[kVertical][slot]);
      // Routines go with their tables, so none stays set beside a freed one.
      instance->stretchRoutines[kHorizontal][slot] = nullptr;
      instance->stretchRoutines[kVertical][slot] = nullptr;
      instance->stretchTargetWidth[slot] = 0;
      instance->stretchTargetHeight[slot] = 0;
      instance->stretchCodedSize[slot] = CodedSize{};
    }
    Release(instance->yuy2Buffer);
    instance->yuy2BufferBytes = 0;
  }
}

}  // namespace drk
