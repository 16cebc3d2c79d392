// String resources and the message box.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk::platform {

// Copies string resource `id` of `module` into `text` (at most capacity - 1 characters and the
// terminator); answers the number of characters copied, 0 when there is no such string.
int LoadStringResource(HMODULE module, std::uint32_t id, char16_t* text, int capacity);

// Shows a message box with no owner window and waits until it is closed.
void ShowMessageBox(const char16_t* text, const char16_t* caption, std::uint32_t style);

}  // namespace drk::platform
