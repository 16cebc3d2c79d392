// SPDX-License-Identifier: BSD-2-Clause
// Codec information, state and about. The state block only records which input kind (DRK1 or YUY2)
// an instance serves; the quality answers are fixed values made in the message table.
#include "driver/info.h"

#include <cstring>

#include "driver/library_entry.h"
#include "platform/ui.h"

namespace drk {
namespace {

constexpr CodecState kDrk1State = {kFourCCDrk1, 0, 0};
constexpr CodecState kYuy2State = {kFourCCYuy2, 0, 0};

// Loads a string resource into a record field of the platform's wide characters.
template <std::size_t N>
void LoadInto(WCHAR (&field)[N], std::uint32_t id) {
  char16_t text[N] = {};
  int n = platform::LoadStringResource(ModuleHandle(), id, text, static_cast<int>(N));
  for (int i = 0; i < n && i < static_cast<int>(N) - 1; ++i) field[i] = static_cast<WCHAR>(text[i]);
  field[n < static_cast<int>(N) ? n : static_cast<int>(N) - 1] = 0;
}

}  // namespace

LRESULT GetCodecState(CodecInstance* instance, void* buffer, LPARAM size) {
  if (!buffer || size == 0) return sizeof(CodecState);
  if (static_cast<unsigned long long>(size) < sizeof(CodecState)) return 0;
  std::memcpy(buffer, &instance->codecState, sizeof(CodecState));
  return sizeof(CodecState);
}

LRESULT SetCodecState(CodecInstance* instance, std::uint32_t instanceFourCC, const void* buffer,
                      LPARAM size) {
  CodecState state;
  if (!buffer || size == 0) {
    state = SameFourCC(instanceFourCC, kFourCCDrk1) ? kDrk1State : kYuy2State;
  } else {
    if (static_cast<unsigned long long>(size) < sizeof(CodecState)) return 0;
    std::memcpy(&state, buffer, sizeof state);
  }
  // A block saved by an instance of the other kind is refused.
  if (!SameFourCC(state.fourCC, instanceFourCC)) return 0;
  instance->codecState = state;
  instance->isYuy2 = SameFourCC(instanceFourCC, kFourCCYuy2) ? 1 : 0;
  return sizeof(CodecState);
}

LRESULT GetCodecInfo(CodecInstance* instance, ICINFO* info, LPARAM size) {
  if (!info) return sizeof(ICINFO);
  if (static_cast<unsigned long long>(size) < sizeof(ICINFO)) return 0;
  // Work on a copy so that the fields not set here (szDriver) keep the caller's values.
  ICINFO copy;
  std::memcpy(&copy, info, sizeof copy);
  copy.dwSize = sizeof(ICINFO);
  copy.fccType = kFourCCVidc;
  copy.fccHandler = instance->codecState.fourCC;
  copy.dwFlags = 0;
  copy.dwVersion = 0x10;
  copy.dwVersionICM = msg::kIcVersion;
  LoadInto(copy.szDescription, instance->isYuy2 ? kStringDescriptionYuy2 : kStringDescriptionDrk1);
  LoadInto(copy.szName, kStringName);
  std::memcpy(info, &copy, sizeof copy);
  return sizeof(ICINFO);
}

LRESULT ShowAbout() {
  char16_t text[256] = {};
  char16_t caption[40] = {};
  platform::LoadStringResource(ModuleHandle(), kStringAboutText, text, 256);
  platform::LoadStringResource(ModuleHandle(), kStringAboutCaption, caption, 40);
  platform::ShowMessageBox(text, caption, msg::kMbIconInformation | msg::kMbOk);
  return msg::kIcErrOk;
}

}  // namespace drk
