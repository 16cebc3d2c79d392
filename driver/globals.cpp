// Process-wide settings shared by every instance.
#include "driver/settings.h"

namespace drk {

ProcessSettings& Settings() {
  static ProcessSettings settings;
  return settings;
}

}  // namespace drk
