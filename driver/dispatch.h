// SPDX-License-Identifier: BSD-2-Clause
// The entry point's routing: the FourCC gate and the table of ICM messages.
#pragma once

#include <cstdint>

#include "driver/instance.h"

namespace drk {

// One message on its way to a handler.
struct DriverMessage {
  CodecInstance* instance;  // nullptr for DRV_OPEN
  DWORD_PTR driverId;
  HDRVR driver;
  UINT id;
  LPARAM lParam1;
  LPARAM lParam2;
  std::uint32_t handlerFourCC;  // ICOPEN.fccHandler for DRV_OPEN, the instance FourCC otherwise
};

using MessageHandler = LRESULT (*)(const DriverMessage& message);

// A row of the message table: messages first..last go to handler.
struct MessageRow {
  UINT first;
  UINT last;
  MessageHandler handler;
};

// The FourCC gate: DRK1 and YUY2 (case-blind) reach DispatchCodecMessage, anything else default
// handling.
LRESULT RouteInstanceMessage(const DriverMessage& message);
LRESULT DispatchCodecMessage(const DriverMessage& message);

// The handler of a message number (default handling for numbers without a row).
MessageHandler FindMessageHandler(UINT id);

}  // namespace drk
