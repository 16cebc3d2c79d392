// SPDX-License-Identifier: BSD-2-Clause
// DriverProc and its message table. DriverProc answers the installable-driver messages itself,
// validates the instance a message names, and routes the ICM messages through one table of rows;
// each row hands the message's parameters, cast to their records, to the handler of its subsystem.
#include "driver/dispatch.h"

#include <algorithm>
#include <iterator>

#include "driver/default_handling.h"
#include "driver/info.h"
#include "formats/formats.h"
#include "pipeline/extended.h"
#include "pipeline/sequence.h"

namespace drk {
namespace {

using namespace msg;

// --- Fixed answers -------------------------------------------------------------------------------

LRESULT AnswerOk(const DriverMessage&) {
  return kIcErrOk;
}
LRESULT AnswerUnsupported(const DriverMessage&) {
  return kIcErrUnsupported;
}
LRESULT AnswerBadFormat(const DriverMessage&) {
  return kIcErrBadFormat;
}

LRESULT DefaultHandling(const DriverMessage& m) {
  return CallDefaultDriverProc(m.driverId, m.driver, m.id, m.lParam1, m.lParam2);
}

// --- Instance lifecycle --------------------------------------------------------------------------

LRESULT Open(const DriverMessage& m) {
  return reinterpret_cast<LRESULT>(
      OpenInstance(reinterpret_cast<const ICOPEN*>(m.lParam2), m.handlerFourCC));
}

LRESULT Close(const DriverMessage& m) {
  CloseInstance(m.instance);
  return 1;
}

LRESULT CompressEnd(const DriverMessage& m) {
  ResetInstance(m.instance);
  return kIcErrOk;
}

LRESULT Validate(const DriverMessage& m) {
  return IsOpenInstance(m.driverId);
}

// --- Information, state, about, quality ----------------------------------------------------------

LRESULT GetState(const DriverMessage& m) {
  return GetCodecState(m.instance, reinterpret_cast<void*>(m.lParam1), m.lParam2);
}

LRESULT SetState(const DriverMessage& m) {
  return SetCodecState(m.instance, m.handlerFourCC, reinterpret_cast<const void*>(m.lParam1),
                       m.lParam2);
}

LRESULT GetInfo(const DriverMessage& m) {
  return GetCodecInfo(m.instance, reinterpret_cast<ICINFO*>(m.lParam1), m.lParam2);
}

LRESULT About(const DriverMessage& m) {
  // lParam1 = -1 asks whether an about box exists.
  if (m.lParam1 == -1) return kIcErrOk;
  return ShowAbout();
}

// The quality answers write a 32-bit value through lParam1; without a place for it they refuse.
LRESULT WriteQuality(const DriverMessage& m, DWORD quality) {
  auto* place = reinterpret_cast<DWORD*>(m.lParam1);
  if (!place) return kIcErrBadParam;
  *place = quality;
  return kIcErrOk;
}

LRESULT GetDefaultQuality(const DriverMessage& m) {
  return WriteQuality(m, kDefaultQuality);
}
LRESULT GetQuality(const DriverMessage& m) {
  return WriteQuality(m, m.instance->quality);
}

// --- Formats and decompression -------------------------------------------------------------------

const BITMAPINFOHEADER* InputHeader(const DriverMessage& m) {
  return reinterpret_cast<const BITMAPINFOHEADER*>(m.lParam1);
}
BITMAPINFOHEADER* OutputHeader(const DriverMessage& m) {
  return reinterpret_cast<BITMAPINFOHEADER*>(m.lParam2);
}

LRESULT DecompressGetFormat(const DriverMessage& m) {
  return ProposeOutputFormat(InputHeader(m), OutputHeader(m));
}
LRESULT DecompressQuery(const DriverMessage& m) {
  return m.lParam1 ? CheckDecompressFormats(InputHeader(m), OutputHeader(m)) : kIcErrBadFormat;
}
LRESULT DecompressBegin(const DriverMessage& m) {
  const SequenceAnswer answer =
      BeginDecompression(m.instance->decompressor, InputHeader(m), OutputHeader(m));
  return FollowSequence(m.instance, answer, InputHeader(m));
}
LRESULT DecompressFrame(const DriverMessage& m) {
  const auto* record = reinterpret_cast<const ICDECOMPRESS*>(m.lParam1);
  const SequenceAnswer answer = Decompress(m.instance->decompressor, record);
  return FollowSequence(m.instance, answer, answer.begunAnew ? record->lpbiInput : nullptr);
}
// Ending the ordinary sequence ends both and clears the instance.
LRESULT DecompressEnd(const DriverMessage& m) {
  ResetInstance(m.instance);
  return kIcErrOk;
}
LRESULT DecompressGetPalette(const DriverMessage& m) {
  return GetOutputPalette(InputHeader(m), OutputHeader(m));
}
const ICDECOMPRESSEX* ExtendedRecord(const DriverMessage& m) {
  return reinterpret_cast<const ICDECOMPRESSEX*>(m.lParam1);
}
LRESULT DecompressExQuery(const DriverMessage& m) {
  return CheckDecompressExFormats(ExtendedRecord(m));
}
LRESULT DecompressExBegin(const DriverMessage& m) {
  const SequenceAnswer answer = BeginDecompressionEx(m.instance->decompressor, ExtendedRecord(m));
  return FollowSequence(m.instance, answer,
                        answer.begunAnew ? ExtendedRecord(m)->lpbiSrc : nullptr);
}
LRESULT DecompressExFrame(const DriverMessage& m) {
  const SequenceAnswer answer = DecompressEx(m.instance->decompressor, ExtendedRecord(m));
  return FollowSequence(m.instance, answer,
                        answer.begunAnew ? ExtendedRecord(m)->lpbiSrc : nullptr);
}
LRESULT DecompressExEnd(const DriverMessage& m) {
  return EndDecompressionEx(m.instance->decompressor);
}

// lParam1 is the device context whose system palette is realised.
LRESULT DrawRealize(const DriverMessage& m) {
  return RealizeDrawPalette(m.instance->decompressor, reinterpret_cast<HDC>(m.lParam1));
}

// --- The table -----------------------------------------------------------------------------------

// Sorted by message number; numbers without a row go to default handling.
constexpr MessageRow kMessageTable[] = {
    {kDrvOpen, kDrvOpen, Open},
    {kDrvClose, kDrvClose, Close},
    {kIcmCompressGetFormat, kIcmCompressGetFormat, AnswerOk},  // nothing is written
    {kIcmCompressGetSize, kIcmCompressGetSize, AnswerOk},
    {kIcmCompressQuery, kIcmCompressQuery, AnswerBadFormat},
    {kIcmCompressBegin, kIcmCompressBegin, AnswerOk},
    {kIcmCompress, kIcmCompress, AnswerOk},  // nothing is written
    {kIcmCompressEnd, kIcmCompressEnd, CompressEnd},
    {kIcmDecompressGetFormat, kIcmDecompressGetFormat, DecompressGetFormat},
    {kIcmDecompressQuery, kIcmDecompressQuery, DecompressQuery},
    {kIcmDecompressBegin, kIcmDecompressBegin, DecompressBegin},
    {kIcmDecompress, kIcmDecompress, DecompressFrame},
    {kIcmDecompressEnd, kIcmDecompressEnd, DecompressEnd},
    {kIcmDrawBegin, kIcmDrawGetPalette, AnswerUnsupported},
    {kIcmDrawUpdate, kIcmDrawUpdate, DefaultHandling},
    {kIcmDrawStart, kIcmDrawStart, AnswerOk},
    {kIcmDrawStop, kIcmDrawStop, AnswerUnsupported},
    {kIcmDrawBits, kIcmDrawBits, DefaultHandling},
    {kIcmDrawEnd, kIcmDrawEnd, AnswerUnsupported},
    {kIcmDecompressGetPalette, kIcmDecompressGetPalette, DecompressGetPalette},
    {kIcmDrawQuery, kIcmDrawSetTime, AnswerUnsupported},
    {kIcmDrawRealize, kIcmDrawRealize, DrawRealize},
    {kIcmDrawFlush, kIcmDrawStopPlay, AnswerUnsupported},
    {kIcmGetDefaultKeyFrameRate, kIcmGetDefaultKeyFrameRate, AnswerOk},  // nothing is written
    {kIcmDrawSuggestFormat, kIcmDrawChangePalette, AnswerUnsupported},
    {kIcmDecompressExBegin, kIcmDecompressExBegin, DecompressExBegin},
    {kIcmDecompressExQuery, kIcmDecompressExQuery, DecompressExQuery},
    {kIcmDecompressEx, kIcmDecompressEx, DecompressExFrame},
    {kIcmDecompressExEnd, kIcmDecompressExEnd, DecompressExEnd},
    {kIcmGetState, kIcmGetState, GetState},
    {kIcmSetState, kIcmSetState, SetState},
    {kIcmGetInfo, kIcmGetInfo, GetInfo},
    {kIcmConfigure, kIcmConfigure, AnswerUnsupported},  // the query form too
    {kIcmAbout, kIcmAbout, About},
    {kIcmGetDefaultQuality, kIcmGetDefaultQuality, GetDefaultQuality},
    {kIcmGetQuality, kIcmGetQuality, GetQuality},
    {kIcmSetQuality, kIcmSetQuality, AnswerOk},  // the value is ignored
    {kValidateInstance, kValidateInstance, Validate},
};

constexpr bool TableIsSorted() {
  for (std::size_t i = 1; i < std::size(kMessageTable); ++i) {
    if (kMessageTable[i].first <= kMessageTable[i - 1].last) return false;
    if (kMessageTable[i].first > kMessageTable[i].last) return false;
  }
  return true;
}
static_assert(TableIsSorted(), "message rows must be sorted and must not overlap");

// The installable-driver messages 1 to 10, answered by DriverProc itself.
LRESULT InstallableDriverMessage(DWORD_PTR driverId, HDRVR driver, UINT id, LPARAM lParam1,
                                 LPARAM lParam2) {
  switch (id) {
    case kDrvOpen: {
      // Opened without an ICOPEN record (as the manager does first): no instance is made.
      if (!lParam2) return 1;
      const auto* open = reinterpret_cast<const ICOPEN*>(lParam2);
      if (open->fccType != kFourCCVidc) return 0;
      return RouteInstanceMessage(
          {nullptr, driverId, driver, id, lParam1, lParam2, open->fccHandler});
    }
    case kDrvClose: {
      // 0, 1 and identifiers that are not open instances free nothing. The instance leaves the
      // list first, so that no new message reaches it, and is closed once the messages running
      // on it have returned.
      CodecInstance* instance = DetachInstance(driverId);
      if (instance) {
        RouteInstanceMessage(
            {instance, driverId, driver, id, lParam1, lParam2, instance->codecState.fourCC});
      }
      return 1;
    }
    case kDrvQueryConfigure:
      return 0;  // no configuration dialog
    case kDrvInstall:
    case kDrvRemove:
      return kDrvCnfRestart;
    default:  // load, enable, disable, free, configure
      return 1;
  }
}

}  // namespace

MessageHandler FindMessageHandler(UINT id) {
  const MessageRow* end = std::end(kMessageTable);
  const MessageRow* row =
      std::upper_bound(std::begin(kMessageTable), end, id,
                       [](UINT value, const MessageRow& r) { return value < r.first; });
  if (row == std::begin(kMessageTable)) return DefaultHandling;
  --row;
  return id <= row->last ? row->handler : DefaultHandling;
}

LRESULT RouteInstanceMessage(const DriverMessage& message) {
  if (!SameFourCC(message.handlerFourCC, kFourCCDrk1) &&
      !SameFourCC(message.handlerFourCC, kFourCCYuy2)) {
    return DefaultHandling(message);
  }
  return DispatchCodecMessage(message);
}

LRESULT DispatchCodecMessage(const DriverMessage& message) {
  return FindMessageHandler(message.id)(message);
}

}  // namespace drk

extern "C" DRK_EXPORT LRESULT DRK_DRIVERPROC_CALL DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver,
                                                             UINT uMsg, LPARAM lParam1,
                                                             LPARAM lParam2) {
  using namespace drk;
  if (uMsg >= msg::kDrvLoad && uMsg <= msg::kDrvRemove) {
    return InstallableDriverMessage(dwDriverId, hDriver, uMsg, lParam1, lParam2);
  }
  if (dwDriverId == 0 || dwDriverId == 1) {
    return CallDefaultDriverProc(dwDriverId, hDriver, uMsg, lParam1, lParam2);
  }
  // Only identifiers found in the instance list are instances; nothing else is dereferenced. The
  // instance is held while its message runs, so that a DRV_CLOSE from another thread waits for it.
  CodecInstance* instance = AcquireInstance(dwDriverId);
  if (!instance) return uMsg == msg::kValidateInstance ? msg::kIcErrBadHandle : 0;
  const LRESULT result = RouteInstanceMessage(
      {instance, dwDriverId, hDriver, uMsg, lParam1, lParam2, instance->codecState.fourCC});
  ReleaseInstance(instance);
  return result;
}
