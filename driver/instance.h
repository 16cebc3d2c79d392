// The record of one open (CodecInstance), its codec state, and the instance lifecycle: open, close,
// reset, validation, the case-blind FourCC test.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace drk {

struct DecodeTables;
struct ConversionTables;

inline constexpr DWORD kFourCCVidc = drkabi::MakeFourCC('v', 'i', 'd', 'c');
inline constexpr DWORD kFourCCDrk1 = drkabi::MakeFourCC('D', 'R', 'K', '1');
inline constexpr DWORD kFourCCYuy2 = drkabi::MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourCCUyvy = drkabi::MakeFourCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD kFourCCYv12 = drkabi::MakeFourCC('Y', 'V', '1', '2');
inline constexpr DWORD kFourCCI420 = drkabi::MakeFourCC('I', '4', '2', '0');
inline constexpr DWORD kFourCCIyuv = drkabi::MakeFourCC('I', 'Y', 'U', 'V');
inline constexpr DWORD kFourCCYvu9 = drkabi::MakeFourCC('Y', 'V', 'U', '9');

// The 12-byte state block exchanged through ICM_GETSTATE and ICM_SETSTATE.
struct CodecState {
  std::uint32_t fourCC;
  std::uint32_t word1;
  std::uint32_t word2;
};
static_assert(sizeof(CodecState) == 12);

// A stretcher of one direction: (source, destination, width, height, new size, table).
using StretchRoutine = void (*)(const std::uint8_t* source, std::uint8_t* destination,
                                std::uint32_t width, std::uint32_t height, std::uint32_t newSize,
                                const std::uint8_t* table);

// Scaling slots: slot 1 serves packed 4:1:1 frames, slot 0 every other frame.
inline constexpr int kStretchSlots = 2;
inline constexpr int kHorizontal = 0;
inline constexpr int kVertical = 1;

struct CodedSize {
  std::uint16_t width;
  std::uint16_t height;
};

// One per open, zero-filled from the local heap. The fields after `quality` belong to the two
// decompression sequences and to scaling; all of them are zero at open and after a sequence ends.
struct CodecInstance {
  std::uint32_t tag;  // "vidc"
  CodecState codecState;
  // The list link and the count of messages running on the instance belong to the instance list:
  // they are read and written only under its lock, and a reset leaves them alone.
  CodecInstance* next;
  std::uint32_t messagesInFlight;
  std::uint32_t isYuy2;
  std::uint32_t yuy2FlipRows;
  std::uint32_t quality;

  std::uint8_t* yuy2Buffer;  // shared by both sequences: width x height x 2 + 4 bytes
  std::uint8_t* stagingFrame;
  BITMAPINFOHEADER targetHeader;
  ConversionTables* conversionTables;
  ConversionTables* exConversionTables;
  DecodeTables* decodeTables[4];  // indexed by a frame's mode & 3; slot 0 stays empty
  DecodeTables* exDecodeTables[4];
  std::uint16_t outputMode;
  std::uint16_t exOutputMode;
  std::uint8_t* stretchTables[2][kStretchSlots];     // [kHorizontal or kVertical][slot]
  StretchRoutine stretchRoutines[2][kStretchSlots];  // [kHorizontal or kVertical][slot]
  std::uint16_t stretchTargetWidth[kStretchSlots];
  std::uint16_t stretchTargetHeight[kStretchSlots];
  BITMAPINFOHEADER inputHeader;
  BITMAPINFOHEADER exSourceHeader;
  BITMAPINFOHEADER outputHeader;
  BITMAPINFOHEADER exDestinationHeader;
  CodedSize stretchCodedSize[kStretchSlots];
  std::uint32_t begun;
  std::uint32_t exBegun;
  LOGPALETTE256* exPalette;
  // Bytes of the yuy2Buffer as allocated (0 when unknown): a sequence that needs more replaces it.
  std::uint64_t yuy2BufferBytes;
};

// True when the four bytes are equal after a-z are turned into A-Z (no other byte changes).
constexpr bool SameFourCC(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t x = (a >> shift) & 0xFF;
    std::uint32_t y = (b >> shift) & 0xFF;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// Handler of DRV_OPEN for the handled FourCCs: the new instance, or nullptr when refused.
CodecInstance* OpenInstance(const ICOPEN* open, std::uint32_t handlerFourCC);
// Handler of DRV_CLOSE: unlinks the instance (when it is still linked), waits until no other
// message runs on it, then releases and frees it; answers 1.
LRESULT CloseInstance(CodecInstance* instance);
// Releases both sequences and scaling and clears every field after the codec state's FourCC except
// the list link and the count of messages in flight.
void ResetInstance(CodecInstance* instance);
// The built-in state of `fourCC` (DRK1's when it is DRK1, else YUY2's) into the codec state.
void ResetCodecState(CodecInstance* instance, std::uint32_t fourCC);
// ICERR_OK when `identifier` is an instance in the list, ICERR_BADHANDLE otherwise. Never
// dereferences the identifier.
LRESULT IsOpenInstance(DWORD_PTR identifier);
// The open instance named by `identifier`, or nullptr; never dereferences a non-instance.
CodecInstance* FindOpenInstance(DWORD_PTR identifier);
// The open instance named by `identifier`, taken for one message (it is not freed before the
// matching ReleaseInstance), or nullptr when no open instance has that identifier.
CodecInstance* AcquireInstance(DWORD_PTR identifier);
void ReleaseInstance(CodecInstance* instance);
// Unlinks the open instance named by `identifier`, so that later messages find no instance, and
// waits until the messages already running on it have returned. nullptr when no open instance has
// that identifier (or another thread is closing it).
CodecInstance* DetachInstance(DWORD_PTR identifier);

// The MMX flag from the processor's identification instruction.
std::uint32_t DetectMmx();

// Settings readers.
void ReadChromaSetting();
void ReadSplit3D();
void ReadMicrosoftYuy2();

// The load-time entry: keeps the module handle and, on process attach (1), reads the chroma
// setting. Answers 1.
BOOL OnLibraryNotification(HMODULE module, DWORD reason);
HMODULE ModuleHandle();

// Test support: the number of open instances and the number of processor tests run so far.
int OpenInstanceCount();
int ProcessorTestCount();

}  // namespace drk
