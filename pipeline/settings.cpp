// SPDX-License-Identifier: BSD-2-Clause
// The process-wide settings record.
#include "pipeline/settings.h"

namespace drk {

ProcessSettings& Settings() {
  static ProcessSettings settings;
  return settings;
}

}  // namespace drk
