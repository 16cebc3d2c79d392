// SPDX-License-Identifier: BSD-2-Clause
// Codec information, state and about: the answers to ICM_GETINFO, ICM_GETSTATE, ICM_SETSTATE and
// ICM_ABOUT.
#pragma once

#include <cstdint>

#include "driver/instance.h"

namespace drk {

inline constexpr std::uint32_t kStringName = 101;
inline constexpr std::uint32_t kStringDescriptionDrk1 = 102;
inline constexpr std::uint32_t kStringDescriptionYuy2 = 104;
inline constexpr std::uint32_t kStringAboutText = 105;
inline constexpr std::uint32_t kStringAboutCaption = 106;
inline constexpr DWORD kDefaultQuality = 5000;

LRESULT GetCodecState(CodecInstance* instance, void* buffer, LPARAM size);
LRESULT SetCodecState(CodecInstance* instance, std::uint32_t instanceFourCC, const void* buffer,
                      LPARAM size);
LRESULT GetCodecInfo(CodecInstance* instance, ICINFO* info, LPARAM size);
LRESULT ShowAbout();

}  // namespace drk
