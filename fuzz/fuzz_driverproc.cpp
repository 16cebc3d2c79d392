// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: the codec as a host drives it, through DriverProc alone. The input chooses the
// process settings, a stream format, an ordinary output and an extended destination, then a
// sequence of messages (open, queries, begin, frames, end, the extended sequence, palette
// realisation, state, information, quality, close and reopen, stale identifiers) whose frames are
// taken from the rest of the input. Every frame and every format record lies in an allocation of
// its own exact size, and every output bitmap is exactly as large as its format says.
//
// Layout: settings byte, stream, output, destination, rectangle, then messages: one byte each,
// frame messages followed by a 16-bit length and the frame's bytes.
#include <cstdint>
#include <vector>

#include "driver/instance.h"
#include "driver/library_entry.h"
#include "fuzz/codec_formats.h"
#include "fuzz/fuzz_bytes.h"
#include "pipeline/settings.h"
#include "platform/display.h"
#include "platform/module.h"
#include "platform/records.h"

namespace drk::fuzz {
namespace {

using namespace msg;

// Each pass of Run counts one message, so an input of many one-byte messages stops here even with
// bytes left over.
constexpr int kMaxMessages = 64;

// The settings outlive a session, so all four are stored each time, zeros included, and none
// carries over from the input before. Bits 0 to 3 count: 0x05 turns on mmx and microsoftYuy2 and
// turns off the other two.
void ApplySettings(std::uint8_t bits) {
  StoreSetting(Settings().mmx, bits & 1);
  StoreSetting(Settings().split3D, (bits >> 1) & 1);
  StoreSetting(Settings().microsoftYuy2, (bits >> 2) & 1);
  StoreSetting(Settings().chromaAlwaysEnabled, (bits >> 3) & 1);
}

// Bits 0-1 pick the handler and bits 2-3 the mode: 0x06 opens kDrk1Lower with
// kIcModeFastDecompress. The handler is chosen apart from the stream's biCompression, so the two
// may disagree. Callers take a result of 0 as no instance.
DWORD_PTR Open(std::uint8_t form) {
  static constexpr DWORD kHandlers[] = {kDrk1, kYuy2, kDrk1Lower, kYuy2Lower};
  static constexpr DWORD kModes[] = {kIcModeDecompress, kIcModeFastDecompress, kIcModeQuery,
                                     kIcModeDraw};
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = FourCC('v', 'i', 'd', 'c');
  open.fccHandler = kHandlers[form & 3];
  open.dwFlags = kModes[(form >> 2) & 3];
  return static_cast<DWORD_PTR>(Send(0, kDrvOpen, 0, Param(&open)));
}

// Where a picture goes and which part of the source it shows. Values read from the input are
// signed 16-bit and not clamped, so they may be negative or lie outside either picture.
struct Rectangle {
  int x, y, dx, dy, xSrc, ySrc, dxSrc, dySrc;
};

class Session {
 public:
  // The order of reads is the input's layout, so changing it gives saved inputs another meaning.
  // The stream must come before the output, destination and rectangle, which take their default
  // sizes from it.
  explicit Session(ByteReader& r) : r_(r) {
    ApplySettings(r_.U8());
    stream_ = ReadStreamHeader(r_);
    output_ = ReadOutputHeader(r_, stream_);
    ReadDestination();
    ReadRectangle();
    id_ = Open(r_.U8());
  }
  // Identifiers in stale_ are left out because Instances closed them before putting them there.
  ~Session() {
    for (DWORD_PTR id : open_) Send(id, kDrvClose);
    if (id_ != 0) Send(id_, kDrvClose);
  }
  // A copy would close the same identifiers a second time in its destructor.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run() {
    for (int i = 0; i < kMaxMessages && !r_.Empty(); ++i) Step(r_.U8());
  }

 private:
  void ReadDestination() {
    destination_ = ReadOutputHeader(r_, stream_);
    BITMAPINFOHEADER& h = destination_.header;
    const std::uint8_t grow = r_.U8();
    if (grow & 1) h.biWidth = Moved(h.biWidth, r_.U8());
    // Grows away from zero, so the row order stays: with a byte of 10, 48 becomes 58 and -48
    // becomes -58.
    if (grow & 2) h.biHeight = Moved(h.biHeight, (h.biHeight < 0 ? -1 : 1) * r_.U8());
    // The size read with the header was for the picture before it grew. A size capped at 2^48
    // becomes 0 in a DWORD; SizeOutputBitmap then works it out again and refuses it.
    h.biSizeImage = static_cast<DWORD>(BitmapBytes(h));
  }

  void ReadRectangle() {
    const std::uint8_t form = r_.U8();
    // A braced list is evaluated left to right, so x is read before y. Without the form bits
    // below, the whole stream picture is drawn unscaled at that position.
    rect_ = {r_.S16(), r_.S16(), stream_.biWidth, stream_.biHeight,
             0,        0,        stream_.biWidth, stream_.biHeight};
    if (form & 1) {
      rect_.dx = r_.S16();
      rect_.dy = r_.S16();
    }
    if (form & 2) {
      rect_.xSrc = r_.S16();
      rect_.ySrc = r_.S16();
      rect_.dxSrc = r_.S16();
      rect_.dySrc = r_.S16();
    }
  }

  // A frame from the input, and the stream header stating its size, each in its own allocation.
  struct Frame {
    ExactBuffer data;
    ExactBuffer header;
    BITMAPINFOHEADER* Header() const { return reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
  };
  Frame TakeFrame() {
    std::size_t taken = 0;
    const std::uint8_t* bytes = r_.Take(r_.U16(), &taken);
    Frame f{ExactBuffer(bytes, taken), ExactBuffer(sizeof stream_)};
    BITMAPINFOHEADER input = stream_;
    // States the bytes really taken, not the length asked for: when 500 are asked for and 120
    // remain, both the header and the allocation say 120.
    input.biSizeImage = static_cast<DWORD>(taken);
    std::memcpy(f.header.data(), &input, sizeof input);
    return f;
  }
  // A fresh copy for each message, so whatever is written to the record cannot change stream_. Its
  // biSize equals its allocation, leaving nothing after the header.
  ExactBuffer StreamRecord() const {
    return ExactBuffer(reinterpret_cast<const std::uint8_t*>(&stream_), sizeof stream_);
  }

  // Two of the four choices are 0, so half of the forms send an ordinary frame.
  static DWORD FrameFlags(std::uint8_t form) {
    static constexpr DWORD kFlags[] = {0, 0, kIcDecompressHurryUp, kIcDecompressNullFrame};
    return kFlags[form & 3];
  }

  // The frame is taken before the bitmap's size is checked, so its bytes are used up even when
  // nothing is sent and the next message starts after them. No begin is required first.
  void Decompress(std::uint8_t form) {
    Frame frame = TakeFrame();
    FormatRecord output(output_);
    ExactBuffer bitmap;
    if (!SizeOutputBitmap(output_.header, &bitmap)) return;
    ICDECOMPRESS record{};
    record.dwFlags = FrameFlags(form);
    record.lpbiInput = frame.Header();
    record.lpInput = frame.data.data();
    record.lpbiOutput = output.header();
    record.lpOutput = bitmap.data();
    Send(id_, kIcmDecompress, Param(&record), sizeof record);
  }

  // Query, begin and frames share rect_, so they agree on the rectangle until Step reads a new
  // one.
  ICDECOMPRESSEX ExRecord(BITMAPINFOHEADER* source, void* data, BITMAPINFOHEADER* destination,
                          void* bitmap, DWORD flags) const {
    ICDECOMPRESSEX r{};
    r.dwFlags = flags;
    r.lpbiSrc = source;
    r.lpSrc = data;
    r.lpbiDst = destination;
    r.lpDst = bitmap;
    r.xDst = rect_.x;
    r.yDst = rect_.y;
    r.dxDst = rect_.dx;
    r.dyDst = rect_.dy;
    r.xSrc = rect_.xSrc;
    r.ySrc = rect_.ySrc;
    r.dxSrc = rect_.dxSrc;
    r.dySrc = rect_.dySrc;
    return r;
  }

  // These messages settle formats only, so the data and bitmap pointers stay null. Without a
  // destination the record carries a null lpbiDst.
  void ExtendedFormats(UINT message, bool withDestination) {
    ExactBuffer source = StreamRecord();
    FormatRecord destination(destination_);
    const ICDECOMPRESSEX record =
        ExRecord(reinterpret_cast<BITMAPINFOHEADER*>(source.data()), nullptr,
                 withDestination ? destination.header() : nullptr, nullptr, 0);
    Send(id_, message, Param(&record), sizeof record);
  }

  void DecompressEx(std::uint8_t form) {
    Frame frame = TakeFrame();
    FormatRecord destination(destination_);
    ExactBuffer bitmap;
    if (!SizeOutputBitmap(destination_.header, &bitmap)) return;
    const ICDECOMPRESSEX record = ExRecord(frame.Header(), frame.data.data(), destination.header(),
                                           bitmap.data(), FrameFlags(form));
    Send(id_, kIcmDecompressEx, Param(&record), sizeof record);
  }

  void Formats(std::uint8_t form) {
    ExactBuffer input = StreamRecord();
    const LPARAM in = Param(input.data());
    FormatRecord output(output_);
    switch (form % 4) {
      case 0:
        Send(id_, kIcmDecompressQuery, in, output.param());
        break;
      case 1:
        Send(id_, kIcmDecompressQuery, in, 0);
        break;
      case 2: {
        // The size of the proposal first, then the proposal into a record of that size.
        const LRESULT size = Send(id_, kIcmDecompressGetFormat, in, 0);
        // A result of 0 or below gives no size to allocate, and the upper bound keeps an odd
        // answer from asking for a huge block.
        if (size > 0 && size <= 4096) {
          ExactBuffer proposal(static_cast<std::size_t>(size));
          Send(id_, kIcmDecompressGetFormat, in, Param(proposal.data()));
        }
        break;
      }
      default:
        Send(id_, kIcmDecompressGetPalette, in, output.param());
        break;
    }
  }

  // The form is four bits, so cases 0 to 3 come up three times in sixteen and the last two twice.
  void StateAndInfo(std::uint8_t form) {
    switch (form % 6) {
      case 0: {
        const LRESULT size = Send(id_, kIcmGetState, 0, 0);
        if (size > 0 && size <= 64) {
          ExactBuffer state(static_cast<std::size_t>(size));
          Send(id_, kIcmGetState, Param(state.data()), size);
        }
        break;
      }
      case 1: {
        std::size_t taken = 0;
        const std::uint8_t* bytes = r_.Take(r_.U8() % 24, &taken);
        ExactBuffer state(bytes, taken);
        // With no bytes left to take, this sends a null pointer and size 0 instead of an empty
        // block.
        Send(id_, kIcmSetState, taken ? Param(state.data()) : 0, static_cast<LPARAM>(taken));
        break;
      }
      case 2: {
        // Runs from 0 to seven bytes past an ICINFO, covering short, exact and long buffers.
        const std::size_t size = r_.U16() % (sizeof(ICINFO) + 8);
        ExactBuffer info(size);
        Send(id_, kIcmGetInfo, size ? Param(info.data()) : 0, static_cast<LPARAM>(size));
        break;
      }
      case 3: {
        DWORD quality = 0;
        Send(id_, kIcmGetQuality, Param(&quality));
        Send(id_, kIcmGetDefaultQuality, Param(&quality));
        Send(id_, kIcmSetQuality, Param(&quality));
        break;
      }
      case 4:
        // In Video for Windows, -1 asks whether the driver has the dialog without showing it, so
        // the run does not wait for a user.
        Send(id_, kIcmAbout, -1);
        Send(id_, kIcmConfigure, -1);
        break;
      default: {
        static constexpr UINT kOthers[] = {
            kIcmCompressQuery,     kIcmCompressBegin,    kIcmCompressEnd,
            kIcmDrawBegin,         kIcmDrawStart,        kIcmGetDefaultKeyFrameRate,
            kIcmDrawSuggestFormat, kIcmGetBuffersWanted, kIcmDecompressSetPalette};
        Send(id_, kOthers[r_.U8() % std::size(kOthers)], 0, 0);
        break;
      }
    }
  }

  void Realize(std::uint8_t form) {
    HDC dc = (form & 1) ? platform::GetDesktopContext() : nullptr;
    // The second parameter is 0 or 2, and any nonzero value means realising in the background. The
    // context must stay held until the message returns.
    Send(id_, kIcmDrawRealize, reinterpret_cast<LPARAM>(dc), form & 2);
    if (dc != nullptr) platform::ReleaseDesktopContext(dc);
  }

  // Close the current instance (keeping its identifier as a stale one) or open one more.
  void Instances(std::uint8_t form) {
    switch (form % 4) {
      case 0:
        if (id_ != 0) Send(id_, kDrvClose);
        // After a failed open id_ is 0: no close is sent, yet 0 still joins the stale identifiers,
        // and later messages go out with 0 until an open succeeds.
        stale_.push_back(id_);
        id_ = Open(r_.U8());
        break;
      case 1:
        // The extra instances get no messages of their own; they stay open beside the current one
        // until the destructor closes them.
        if (open_.size() < 4) {
          const DWORD_PTR other = Open(r_.U8());
          if (other != 0) open_.push_back(other);
        }
        break;
      case 2:
        for (DWORD_PTR id : stale_) {
          Send(id, kValidateInstance);
          Send(id, kIcmGetQuality, 0);
        }
        Send(id_, kValidateInstance);
        break;
      default:
        Send(0, kDrvOpen, 0, 0);
        Send(1, kIcmGetInfo, 0, 0);
        Send(id_, kDrvQueryConfigure);
        break;
    }
  }

  // The low four bits choose the message and the high four its form: 0x73 is Decompress with form
  // 7, whose low two bits select kIcDecompressNullFrame. Nothing enforces an order, so frames may
  // come before a begin or after an end.
  void Step(std::uint8_t op) {
    const std::uint8_t form = op >> 4;
    switch (op & 15) {
      case 0:
      case 1:
        Formats(form);
        break;
      case 2: {
        ExactBuffer input = StreamRecord();
        FormatRecord output(output_);
        Send(id_, kIcmDecompressBegin, Param(input.data()), output.param());
        break;
      }
      case 3:
      case 4:
      case 5:
        Decompress(form);
        break;
      case 6:
        Send(id_, kIcmDecompressEnd);
        break;
      case 7:
        ExtendedFormats(kIcmDecompressExQuery, form & 1);
        break;
      case 8:
        ExtendedFormats(kIcmDecompressExBegin, true);
        break;
      case 9:
      case 10:
        DecompressEx(form);
        break;
      case 11:
        Send(id_, kIcmDecompressExEnd);
        break;
      case 12:
        Realize(form);
        break;
      case 13:
        StateAndInfo(form);
        break;
      case 14:
        Instances(form);
        break;
      default:
        // Another output, destination or stream for the frames that follow, or other settings.
        switch (form % 4) {
          case 0:
            // No begin is sent here, so the next frames may name an output other than the one last
            // begun.
            output_ = ReadOutputHeader(r_, stream_);
            break;
          case 1:
            ReadDestination();
            ReadRectangle();
            break;
          case 2:
            // The output, destination and rectangle keep the sizes they took from the previous
            // stream.
            stream_ = ReadStreamHeader(r_);
            break;
          default:
            ApplySettings(r_.U8());
            break;
        }
        break;
    }
  }

  // Held by reference, so the reader must outlive the session.
  ByteReader& r_;
  BITMAPINFOHEADER stream_{};
  OutputHeader output_;
  OutputHeader destination_;
  Rectangle rect_{};
  DWORD_PTR id_ = 0;
  std::vector<DWORD_PTR> open_;
  std::vector<DWORD_PTR> stale_;
};

}  // namespace
}  // namespace drk::fuzz

// libFuzzer calls this once before the first input, so the library has its notification before any
// message reaches DriverProc.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drk::OnLibraryNotification(drk::platform::ExecutableModule(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drk::fuzz::ByteReader reader(data, size);
  // Declared after the reader and so destroyed before it, closing its instances before the next
  // input runs in the same process. An empty input still opens and closes one instance, as the
  // reader answers zeros.
  drk::fuzz::Session session(reader);
  session.Run();
  return 0;
}
