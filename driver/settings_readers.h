// SPDX-License-Identifier: BSD-2-Clause
// The readers of the registry settings that steer decoding: each reads its setting from its keys,
// in their order of precedence, into the process's settings (pipeline/settings.h).
#pragma once

namespace drk {

void ReadChromaSetting();
void ReadSplit3D();
void ReadMicrosoftYuy2();

}  // namespace drk
