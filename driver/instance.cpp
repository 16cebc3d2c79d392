// SPDX-License-Identifier: BSD-2-Clause
// The life of a codec instance: open, close, reset, validation against the instance list, and the
// one-time processor test.
#include "driver/instance.h"

#include "driver/globals.h"
#include "driver/settings_readers.h"
#include "overlay/logo.h"
#include "pipeline/settings.h"
#include "platform/cpu.h"
#include "platform/heap.h"
#include "platform/sync.h"

namespace drk {
namespace {

constexpr CodecState kDrk1State = {kFourCCDrk1, 0, 0};
constexpr CodecState kYuy2State = {kFourCCYuy2, 0, 0};

// Must be called under the list lock.
bool InList(const DriverGlobals& g, DWORD_PTR identifier) {
  for (const CodecInstance* p = g.listHead; p; p = p->next) {
    if (reinterpret_cast<DWORD_PTR>(p) == identifier) return true;
  }
  return false;
}

// Takes the instance out of the list; false when it was not in it. Compares addresses only.
bool Unlink(const CodecInstance* instance) {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  for (CodecInstance** link = &g.listHead; *link; link = &(*link)->next) {
    if (*link == instance) {
      *link = instance->next;
      return true;
    }
  }
  return false;
}

// Returns once no message runs on the unlinked instance. None can start: the instance is no longer
// found in the list.
void WaitForMessages(const CodecInstance* instance) {
  DriverGlobals& g = Globals();
  for (;;) {
    {
      platform::LockGuard guard(g.listLock);
      if (instance->messagesInFlight == 0) return;
    }
    platform::YieldThread();
  }
}

}  // namespace

void ResetCodecState(CodecInstance* instance, std::uint32_t fourCC) {
  instance->codecState = SameFourCC(fourCC, kFourCCDrk1) ? kDrk1State : kYuy2State;
  instance->isYuy2 = SameFourCC(fourCC, kFourCCYuy2) ? 1 : 0;
}

void ResetInstance(CodecInstance* instance) {
  ResetDecompressor(instance->decompressor);
  // Everything after the codec state's FourCC is cleared except the list's own fields (the link
  // and the count of messages in flight), which other threads read under the list lock meanwhile.
  instance->codecState.word1 = 0;
  instance->codecState.word2 = 0;
  instance->isYuy2 = 0;
  instance->quality = 0;
}

LRESULT FollowSequence(CodecInstance* instance, const SequenceAnswer& answer,
                       const BITMAPINFOHEADER* input) {
  if (answer.begunAnew) ResetCodecState(instance, input->biCompression);
  return answer.result;
}

CodecInstance* OpenInstance(const ICOPEN* open, std::uint32_t handlerFourCC) {
  DWORD mode = open->dwFlags;
  if (mode == msg::kIcModeCompress || mode == msg::kIcModeFastCompress ||
      mode == msg::kIcModeDraw) {
    return nullptr;
  }
  auto* instance = static_cast<CodecInstance*>(platform::AllocateLocal(sizeof(CodecInstance)));
  if (!instance) return nullptr;
  instance->tag = kFourCCVidc;
  ResetCodecState(instance, handlerFourCC);

  DriverGlobals& g = Globals();
  {
    platform::LockGuard guard(g.listLock);
    if (!g.listHead) {
      StoreSetting(Settings().mmx, DetectMmx());
      ++g.processorTests;
      LoadLogo();  // at most once per process; the open goes on without a logo
    }
    ReadSplit3D();
    instance->next = g.listHead;
    g.listHead = instance;
  }
  ReadMicrosoftYuy2();
  return instance;
}

LRESULT CloseInstance(CodecInstance* instance) {
  Unlink(instance);
  WaitForMessages(instance);
  ResetInstance(instance);
  platform::FreeLocal(instance);
  return 1;
}

CodecInstance* AcquireInstance(DWORD_PTR identifier) {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  if (!InList(g, identifier)) return nullptr;
  auto* instance = reinterpret_cast<CodecInstance*>(identifier);
  ++instance->messagesInFlight;
  return instance;
}

void ReleaseInstance(CodecInstance* instance) {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  --instance->messagesInFlight;
}

CodecInstance* DetachInstance(DWORD_PTR identifier) {
  auto* instance = reinterpret_cast<CodecInstance*>(identifier);
  if (!Unlink(instance)) return nullptr;
  WaitForMessages(instance);
  return instance;
}

LRESULT IsOpenInstance(DWORD_PTR identifier) {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  return InList(g, identifier) ? msg::kIcErrOk : msg::kIcErrBadHandle;
}

CodecInstance* FindOpenInstance(DWORD_PTR identifier) {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  return InList(g, identifier) ? reinterpret_cast<CodecInstance*>(identifier) : nullptr;
}

int OpenInstanceCount() {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  int n = 0;
  for (const CodecInstance* p = g.listHead; p; p = p->next) ++n;
  return n;
}

int ProcessorTestCount() {
  DriverGlobals& g = Globals();
  platform::LockGuard guard(g.listLock);
  return g.processorTests;
}

std::uint32_t DetectMmx() {
  if (!platform::CanIdentifyProcessor()) return 0;
  std::uint32_t regs[4] = {};
  platform::IdentifyProcessor(0, regs);
  if (regs[0] < 1) return 0;
  platform::IdentifyProcessor(1, regs);
  return (regs[3] >> 23) & 1;
}

}  // namespace drk
