#include "host/codec_settings.h"

#include "driver/settings_readers.h"
#include "pipeline/settings.h"

namespace drk::host {

bool CodecStacksFields() {
  // The codec's own reader, so that the answer is the one the codec decodes with.
  ReadSplit3D();
  return LoadSetting(Settings().split3D) != 0;
}

}  // namespace drk::host
