// SPDX-License-Identifier: BSD-2-Clause
// The Linux string resources and message box. The strings come from the table the library hands
// over at load (UseStringTable); a message box is written to stderr, or handed to the test hook
// when one is set.
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/hooks.h"
#include "platform/posix/text.h"
#include "platform/ui.h"

namespace drk::platform {

namespace {

// The table as handed over; both words are set before any message can ask for a string.
constinit std::atomic<const StringResource*> stringTable{nullptr};
constinit std::atomic<std::size_t> stringCount{0};

}  // namespace

void UseStringTable(const StringResource* table, std::size_t count) {
  stringCount.store(0);
  stringTable.store(table);
  stringCount.store(table != nullptr ? count : 0);
}

// Any module handle reads the library's own table.
int LoadStringResource(HMODULE /*module*/, std::uint32_t id, char16_t* text, int capacity) {
  if (text == nullptr || capacity <= 0) return 0;
  const std::size_t entries = stringCount.load();
  const StringResource* table = stringTable.load();
  for (std::size_t i = 0; i < entries; ++i) {
    const StringResource& resource = table[i];
    if (resource.id != id) continue;
    const std::u16string_view source(resource.text);
    const std::size_t count =
        source.size() < static_cast<std::size_t>(capacity) ? source.size() : capacity - 1u;
    source.copy(text, count);
    text[count] = u'\0';
    return static_cast<int>(count);
  }
  return 0;
}

// Without a hook: the caption, then the text, as UTF-8 on stderr; nothing waits for a reader.
void ShowMessageBox(const char16_t* text, const char16_t* caption, std::uint32_t style) {
  if (hooks::MessageBoxReceiver hook = hooks::messageBoxReceiver.load()) {
    hook(text, caption, style);
    return;
  }
  const std::string captionText = posix::Utf16ToUtf8(posix::ViewOf(caption));
  const std::string bodyText = posix::Utf16ToUtf8(posix::ViewOf(text));
  std::fprintf(stderr, "%s\n%s\n", captionText.c_str(), bodyText.c_str());
}

}  // namespace drk::platform
