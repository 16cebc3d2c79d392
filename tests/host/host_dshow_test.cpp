// SPDX-License-Identifier: BSD-2-Clause
// Host test of the DirectShow route: a 64-bit program plays a drkplay-made DRK1 AVI through the
// filter graph (File Source, AVI splitter, Sample Grabber, Null Renderer), as media players built
// on DirectShow do. Wine's AVI splitter is built on the host's GStreamer, which decodes DRK1 with
// drk1dec (on GST_PLUGIN_PATH, which tests/host/run_dshow_test.sh sets). The graph must play the
// file to the end, and every frame the grabber sees must equal, byte for byte, the 24-bit frames
// `drkplay convert` wrote for it.
//   drkplay1_host_dshow_test SAMPLE.avi EXPECTED_RGB24.raw FRAMES
// Prints one line per failed check and a closing "N passed, N failed" line; exits non-zero on any
// failure.
#define WIN32_LEAN_AND_MEAN
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <qedit.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_check.h"
#include "host_files.h"

namespace {

using drk::host::Check;
using drk::host::CheckEq;
using drk::host::ReadFileBytes;
using drk::host::WindowsPath;

// Not in mingw-w64's uuid library.
const CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const IID kIidSampleGrabber = {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const IID kIidSampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};

// Keeps a copy of every sample the grabber passes on. COM interfaces have no virtual destructor;
// the object lives on main's stack and is never deleted through one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Collector final : public ISampleGrabberCB {
 public:
  // Answers for two interfaces only and clears `out` for the rest, as COM requires. It does not
  // call AddRef on success, because the counts below are constants and nothing depends on them.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidSampleGrabberCB)) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: Release never returns 0, so no caller can take the object for destroyed. Its
  // lifetime is that of the local variable in main, which must therefore outlast the graph.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Not used: main passes 1 to SetCallback, which selects BufferCB.
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
  // Runs on a streaming thread of the graph while main waits for completion, hence the lock. The
  // bytes are copied because the buffer belongs to the sample and may be reused once this returns.
  // Frames are kept in order of arrival, which is the order main compares them in.
  STDMETHODIMP BufferCB(double, BYTE* buffer, long length) override {
    EnterCriticalSection(&lock_);
    frames_.emplace_back(buffer, buffer + length);
    LeaveCriticalSection(&lock_);
    return S_OK;
  }

  Collector() { InitializeCriticalSection(&lock_); }
  // Returns a copy made under the lock, so the caller can walk it without holding up BufferCB.
  std::vector<std::vector<unsigned char>> Frames() {
    EnterCriticalSection(&lock_);
    std::vector<std::vector<unsigned char>> copy = frames_;
    LeaveCriticalSection(&lock_);
    return copy;
  }

 private:
  // Guards frames_, which the streaming thread appends to and main reads.
  CRITICAL_SECTION lock_;
  std::vector<std::vector<unsigned char>> frames_;
};
#pragma GCC diagnostic pop

// Accepts null, so main can release every pointer however far the setup got, and nulls the pointer
// so that a second call does nothing.
template <typename T>
void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Gives the first pin of the wanted direction, or null if there is none or the pins can't be
// listed. The reference on the returned pin passes to the caller, who must release it.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
      found = pin;
    } else {
      // Next added a reference to each pin it gave out; a pin that is not kept gives it back here.
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// Puts the HRESULT into the message, since Check's own got and want values stay 0 here. Any
// success code passes, not just S_OK.
void CheckHr(HRESULT hr, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s (HRESULT 0x%08lx)", what, static_cast<unsigned long>(hr));
  Check(SUCCEEDED(hr), text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: drkplay1_host_dshow_test SAMPLE.avi EXPECTED_RGB24.raw FRAMES\n");
    return 2;
  }
  const std::wstring avi = WindowsPath<wchar_t>(argv[1]);
  const std::vector<unsigned char> expected = ReadFileBytes(WindowsPath<wchar_t>(argv[2]));
  const long frames = std::strtol(argv[3], nullptr, 10);
  // The order matters: `frames > 0` is tested before the remainder, which would otherwise divide
  // by zero. The frame size comes from this division: 27648 bytes for 3 frames give 9216 bytes
  // each, while 27649 bytes would be refused.
  Check(!expected.empty() && frames > 0 && expected.size() % static_cast<std::size_t>(frames) == 0,
        "the expected frames can be read");
  // Leaves before COM is started, so there is nothing to release yet.
  if (drk::host::failed != 0) return drk::host::Report();
  const std::size_t frameBytes = expected.size() / static_cast<std::size_t>(frames);

  CheckHr(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
  IGraphBuilder* graph = nullptr;
  IBaseFilter* source = nullptr;
  IBaseFilter* grabberFilter = nullptr;
  ISampleGrabber* grabber = nullptr;
  IBaseFilter* renderer = nullptr;
  IPin* sourceOut = nullptr;
  IPin* grabberIn = nullptr;
  IPin* grabberOut = nullptr;
  IPin* rendererIn = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  // Declared outside the blocks below, because the grabber holds a plain pointer to it until the
  // graph is released at the end of main.
  Collector collector;

  bool ok = SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
  Check(ok, "the filter graph");
  if (ok) {
    CheckHr(graph->AddSourceFilter(avi.c_str(), L"source", &source), "File Source for the AVI");
    // The `&&` keeps QueryInterface from being called on a null filter when creation fails.
    ok = SUCCEEDED(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter))) &&
         SUCCEEDED(
             grabberFilter->QueryInterface(kIidSampleGrabber, reinterpret_cast<void**>(&grabber)));
    Check(ok, "the Sample Grabber");
    ok = ok && SUCCEEDED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IBaseFilter, reinterpret_cast<void**>(&renderer)));
    Check(ok, "the Null Renderer");
  }
  // `source` is tested separately: a failed AddSourceFilter is counted as a failed check but
  // leaves `ok` true.
  if (ok && source != nullptr) {
    AM_MEDIA_TYPE type;
    std::memset(&type, 0, sizeof type);
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    // Must come before Connect, which negotiates the format: it makes the grabber accept only
    // RGB24, the layout of the expected frames.
    CheckHr(grabber->SetMediaType(&type), "ISampleGrabber::SetMediaType RGB24");
    // No buffering inside the grabber; Collector keeps the copies.
    CheckHr(grabber->SetBufferSamples(FALSE), "ISampleGrabber::SetBufferSamples");
    CheckHr(grabber->SetCallback(&collector, 1), "ISampleGrabber::SetCallback");
    CheckHr(graph->AddFilter(grabberFilter, L"grabber"), "AddFilter grabber");
    CheckHr(graph->AddFilter(renderer, L"null renderer"), "AddFilter null renderer");
    sourceOut = FindPin(source, PINDIR_OUTPUT);
    grabberIn = FindPin(grabberFilter, PINDIR_INPUT);
    grabberOut = FindPin(grabberFilter, PINDIR_OUTPUT);
    rendererIn = FindPin(renderer, PINDIR_INPUT);
    Check(sourceOut && grabberIn && grabberOut && rendererIn, "the filters' pins");
    // The graph puts the AVI splitter between the source and the grabber.
    const HRESULT connected =
        sourceOut && grabberIn ? graph->Connect(sourceOut, grabberIn) : E_FAIL;
    CheckHr(connected, "source to grabber through the AVI splitter (RGB24)");
    if (SUCCEEDED(connected)) {
      CheckHr(graph->Connect(grabberOut, rendererIn), "grabber to Null Renderer");
      AM_MEDIA_TYPE connectedType;
      std::memset(&connectedType, 0, sizeof connectedType);
      if (SUCCEEDED(grabber->GetConnectedMediaType(&connectedType))) {
        Check(IsEqualGUID(connectedType.subtype, MEDIASUBTYPE_RGB24), "connected as RGB24");
        // pbFormat may be read as a VIDEOINFOHEADER only when both the format GUID and the size
        // say so.
        if (IsEqualGUID(connectedType.formattype, FORMAT_VideoInfo) &&
            connectedType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
          const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(connectedType.pbFormat);
          std::printf("connected: %ld x %ld, %u bits\n", info->bmiHeader.biWidth,
                      info->bmiHeader.biHeight, info->bmiHeader.biBitCount);
        }
        // The caller owns the format block that GetConnectedMediaType allocated.
        CoTaskMemFree(connectedType.pbFormat);
      }
      graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
      graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
      Check(control && events, "IMediaControl and IMediaEvent");
      if (control && events) {
        CheckHr(control->Run(), "IMediaControl::Run");
        long code = 0;
        // Waits at most 60 seconds. The wait also succeeds when playback ends through an error or
        // an abort, so the event code is checked separately.
        CheckHr(events->WaitForCompletion(60000, &code), "IMediaEvent::WaitForCompletion");
        CheckEq(code, EC_COMPLETE, "the graph plays to the end (EC_COMPLETE)");
        // Ends streaming before the collected frames are read.
        control->Stop();
      }
    }
  }

  // Reached even when the graph could not be built; the list is then empty and the count check
  // fails.
  const std::vector<std::vector<unsigned char>> got = collector.Frames();
  CheckEq(static_cast<long long>(got.size()), frames, "frames through the grabber");
  // Bounded by both counts, so surplus frames never index past the end of `expected`.
  for (std::size_t i = 0; i < got.size() && i < static_cast<std::size_t>(frames); ++i) {
    char what[96];
    std::snprintf(what, sizeof what, "frame %u size", static_cast<unsigned>(i));
    CheckEq(static_cast<long long>(got[i].size()), static_cast<long long>(frameBytes), what);
    // A frame of another size has already failed its check; comparing it could read past its end.
    if (got[i].size() != frameBytes) continue;
    std::size_t differ = 0;
    // Each comparison adds 0 or 1, giving the number of differing bytes.
    for (std::size_t k = 0; k < frameBytes; ++k)
      differ += got[i][k] != expected[i * frameBytes + k];
    std::snprintf(what, sizeof what, "frame %u: bytes that differ from drkplay's",
                  static_cast<unsigned>(i));
    CheckEq(static_cast<long long>(differ), 0, what);
  }

  // Everything is released before CoUninitialize, the graph last, and while `collector` still
  // exists.
  Release(events);
  Release(control);
  Release(rendererIn);
  Release(grabberOut);
  Release(grabberIn);
  Release(sourceOut);
  Release(renderer);
  Release(grabber);
  Release(grabberFilter);
  Release(source);
  Release(graph);
  CoUninitialize();
  return drk::host::Report();
}
