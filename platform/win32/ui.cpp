// String resources and the message box on the real system.
#include "platform/ui.h"

#include "platform/testing.h"
#include "platform/win32/win32.h"

namespace drk::platform {
namespace win32 {
testing::MessageBoxHook& MessageBoxHookSlot() {
  static testing::MessageBoxHook hook = nullptr;
  return hook;
}
}  // namespace win32

// The strings are the module's resources (compiled from the same table).
void UseStringTable(const StringResource*, std::size_t) {}

int LoadStringResource(HMODULE module, std::uint32_t id, char16_t* text, int capacity) {
  return LoadStringW(module, id, win32::Wide(text), capacity);
}

void ShowMessageBox(const char16_t* text, const char16_t* caption, std::uint32_t style) {
  if (testing::MessageBoxHook hook = win32::MessageBoxHookSlot()) {
    hook(text, caption, style);
    return;
  }
  MessageBoxW(nullptr, win32::Wide(text), win32::Wide(caption), style);
}

}  // namespace drk::platform
