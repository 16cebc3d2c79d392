// SPDX-License-Identifier: BSD-2-Clause
// String resources and the message box on the real system.
#include "platform/ui.h"

#include "platform/hooks.h"
#include "platform/win32/win32.h"

namespace drk::platform {
// The strings are the module's resources (compiled from the same table).
void UseStringTable(const StringResource*, std::size_t) {}

int LoadStringResource(HMODULE module, std::uint32_t id, char16_t* text, int capacity) {
  return LoadStringW(module, id, win32::Wide(text), capacity);
}

void ShowMessageBox(const char16_t* text, const char16_t* caption, std::uint32_t style) {
  if (hooks::MessageBoxReceiver hook = hooks::messageBoxReceiver.load()) {
    hook(text, caption, style);
    return;
  }
  MessageBoxW(nullptr, win32::Wide(text), win32::Wide(caption), style);
}

}  // namespace drk::platform
