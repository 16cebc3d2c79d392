// SPDX-License-Identifier: BSD-2-Clause
// The record of one open (CodecInstance), its codec state, and the instance lifecycle: open, close,
// reset, validation.
#pragma once

#include <cstdint>

#include "formats/fourcc.h"
#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// The 12-byte state block exchanged through ICM_GETSTATE and ICM_SETSTATE.
struct CodecState {
  std::uint32_t fourCC;
  std::uint32_t word1;
  std::uint32_t word2;
};
static_assert(sizeof(CodecState) == 12);

// One per open, zero-filled from the local heap. The decompression state is all zero at open and
// after the ordinary sequence ends (which ends the extended one too).
struct CodecInstance {
  std::uint32_t tag;  // "vidc"
  CodecState codecState;
  // The list link and the count of messages running on the instance belong to the instance list:
  // they are read and written only under its lock, and a reset leaves them alone.
  CodecInstance* next;
  std::uint32_t messagesInFlight;
  std::uint32_t isYuy2;
  std::uint32_t quality;
  Decompressor decompressor;
};

// Handler of DRV_OPEN for the handled FourCCs: the new instance, or nullptr when refused.
CodecInstance* OpenInstance(const ICOPEN* open, std::uint32_t handlerFourCC);
// Handler of DRV_CLOSE: unlinks the instance (when it is still linked), waits until no other
// message runs on it, then releases and frees it; answers 1.
LRESULT CloseInstance(CodecInstance* instance);
// Releases both sequences and scaling and clears every field after the codec state's FourCC except
// the list link and the count of messages in flight.
void ResetInstance(CodecInstance* instance);
// After a sequence call: the codec state follows the input of a sequence begun anew
// (ResetCodecState with the input's compression); answers the call's result.
LRESULT FollowSequence(CodecInstance* instance, const SequenceAnswer& answer,
                       const BITMAPINFOHEADER* input);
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

// Test support: the number of open instances and the number of processor tests run so far.
int OpenInstanceCount();
int ProcessorTestCount();

}  // namespace drk
