// SPDX-License-Identifier: BSD-2-Clause
// Memory service. Instances come zero-filled from the process's local heap; tables, buffers and
// palettes come zero-filled from the global heap and stay locked for their whole life.
#pragma once

#include <cstddef>

namespace drk::platform {

// Zero-filled record from the local heap, or nullptr.
void* AllocateLocal(std::size_t size);
void FreeLocal(void* record);

// Zero-filled, locked block from the global heap, or nullptr. FreeBlock unlocks and frees it;
// nullptr is ignored.
void* AllocateBlock(std::size_t size);
void FreeBlock(void* block);

}  // namespace drk::platform
