// Every benchmark program measures the routines the codec would choose on this processor: the MMX
// flag is set from the processor test, as the codec's first open sets it (DRKPLAY_DISABLE_SIMD=1
// makes it 0, so the plain routines are measured).
#include "driver/instance.h"
#include "driver/settings.h"

namespace {

const bool kProcessorFlagSet = [] {
  drk::StoreSetting(drk::Settings().mmx, drk::DetectMmx());
  return true;
}();

}  // namespace
