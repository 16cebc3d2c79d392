// SPDX-License-Identifier: BSD-2-Clause
// The public interface's decoders. A decoder is one instance of the codec, driven through the
// library's own DriverProc with the messages a video compression manager sends, in the same order
// (DRV_LOAD, DRV_ENABLE, DRV_OPEN without and then with an ICOPEN record, the format questions,
// ICM_DECOMPRESS_BEGIN, one ICM_DECOMPRESS a frame, ICM_DECOMPRESS_END, DRV_CLOSE, DRV_DISABLE,
// DRV_FREE), so that its pictures are the ones ICM_DECOMPRESS gives. What the frame routine did
// with each frame is read from the instance's frame report.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/api_internal.h"
#include "decode/frame_header.h"
#include "driver/instance.h"
#include "driver/settings_readers.h"
#include "formats/fourcc.h"
#include "formats/pictures.h"
#include "pipeline/settings.h"
#include "platform/records.h"

using namespace drk;

namespace {

// An output format record: the header, then the masks of BI_BITFIELDS or the palette.
struct OutputRecord {
  BITMAPINFOHEADER header;
  std::uint8_t extra[256 * 4];
};

// Reads the code from its low byte up, as FourCCs are stored: 0x32315659 gives 'Y', 'V', '1', '2'.
// One byte outside printable ASCII turns the whole text into hexadecimal, so code 0 reads
// "0x00000000". Bytes from 0x80 up fail the test whether char is signed (negative, below 0x20) or
// unsigned (above 0x7E).
std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", code);
      return hex;
    }
    text += c;
  }
  return text;
}

// The number follows the name, so a value without a case here still tells something: 5 reads
// "result (5)".
std::string ResultText(long result) {
  const char* name = "result";
  switch (result) {
    case msg::kIcErrOk:
      name = "ICERR_OK";
      break;
    case msg::kIcErrUnsupported:
      name = "ICERR_UNSUPPORTED";
      break;
    case msg::kIcErrBadFormat:
      name = "ICERR_BADFORMAT";
      break;
    case msg::kIcErrMemory:
      name = "ICERR_MEMORY";
      break;
    case msg::kIcErrInternal:
      name = "ICERR_INTERNAL";
      break;
    case msg::kIcErrBadParam:
      name = "ICERR_BADPARAM";
      break;
    case msg::kIcErrBadHandle:
      name = "ICERR_BADHANDLE";
      break;
    default:
      break;
  }
  return std::string(name) + " (" + std::to_string(result) + ")";
}

// "YV12", "RGB 24 bits", "BI_BITFIELDS 16 bits".
std::string OutputName(const OutputFormat& f) {
  // RGB and masked outputs share a compression code across depths, so the bit count tells them
  // apart; for the rest the FourCC is the name.
  if (f.compression == msg::kBiRgb) return "RGB " + std::to_string(f.bitCount) + " bits";
  if (f.compression == msg::kBiBitfields) {
    return "BI_BITFIELDS " + std::to_string(f.bitCount) + " bits";
  }
  return FourCCText(f.compression);
}

// Maps what ICM_DECOMPRESS returned to the interface's status. A bad parameter counts as a fault
// of the frame, an unsupported or bad format as one of the output; results without a case, a bad
// handle among them, become DRKPLAY1_ERROR_INTERNAL.
int StatusOf(long result) {
  switch (result) {
    case msg::kIcErrOk:
      return DRKPLAY1_OK;
    case msg::kIcErrMemory:
      return DRKPLAY1_ERROR_MEMORY;
    case msg::kIcErrInternal:
    case msg::kIcErrBadParam:
      return DRKPLAY1_ERROR_FRAME;
    case msg::kIcErrUnsupported:
    case msg::kIcErrBadFormat:
      return DRKPLAY1_ERROR_OUTPUT;
    default:
      return DRKPLAY1_ERROR_INTERNAL;
  }
}

// Negates in unsigned arithmetic, where wrapping is defined: -576 gives 576, and INT32_MIN gives
// 2147483648, which a signed negation could not hold.
std::uint32_t Magnitude32(std::int32_t value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

}  // namespace

// What the interface's opaque handle points to. It goes through two stages: open sets the stream,
// input record and instance, which then stay until close; set_output sets the output record,
// format and layout, which End and Begin replace together.
struct Drkplay1Decoder {
  Drkplay1Stream stream{};
  BITMAPINFOHEADER input{};
  DWORD streamBytes = 0;  // the input's image size between frames (a YUY2 stream's picture)
  // Handed to the codec at ICM_DECOMPRESS_BEGIN and again with each frame, so it must stay as
  // Begin left it while a sequence runs. Its extra bytes are also where the palette is read from.
  OutputRecord output{};
  // The identifier sent as DriverProc's first argument: 0 until the codec's instance is open, then
  // what DRV_OPEN returned. Closing sets it to 1 and then to 0 to address the driver itself.
  DWORD_PTR instance = 0;
  bool loaded = false;
  bool driverOpened = false;  // the open without ICOPEN
  // True while an ICM_DECOMPRESS_BEGIN has succeeded and its ICM_DECOMPRESS_END is still owed.
  bool begun = false;
  // The chosen row of the output table, or nullptr while no output is in force. The layout,
  // palette and decode calls test it to tell whether `layout` and `output` mean anything.
  const OutputFormat* format = nullptr;
  Drkplay1Layout layout{};
  // Filled on the first frame that needs it and emptied by set_output, so that its size follows
  // the layout in force.
  std::vector<std::uint8_t> buffer;  // the decoder's own picture
  std::string message;
  // Tells an answer of no outputs from a question not yet asked, which an empty `offers` could
  // not.
  bool offersKnown = false;
  std::vector<const OutputFormat*> offers;

  LRESULT Send(UINT id, const void* lParam1, const void* lParam2) {
    // The format questions and beginnings see the stream's record, not the last frame's size.
    input.biSizeImage = streamBytes;
    return DriverProc(instance, nullptr, id, reinterpret_cast<LPARAM>(lParam1),
                      reinterpret_cast<LPARAM>(lParam2));
  }
  // Keeps the text for drkplay1_decoder_message and hands the status back, so callers can return
  // it in one statement. A later success does not clear the text.
  int Fail(int status, const std::string& text) {
    message = text;
    return status;
  }
  // Looked up by identifier at each use instead of being kept as a pointer; callers handle
  // nullptr.
  CodecInstance* Instance() const { return FindOpenInstance(instance); }
  // Ends the sequence if one was begun and forgets the chosen output. A second call sends nothing,
  // so close and set_output can call it in whatever state the decoder is. The output record and
  // the picture buffer are left alone.
  void End() {
    if (begun) Send(msg::kIcmDecompressEnd, nullptr, nullptr);
    begun = false;
    format = nullptr;
    layout = Drkplay1Layout{};
  }
  void MakeOutputRecord(const OutputFormat& f, std::uint32_t width, std::uint32_t height,
                        std::size_t bytes);
  int Begin(const OutputFormat& f, std::uint32_t width, std::uint32_t height);
};

void Drkplay1Decoder::MakeOutputRecord(const OutputFormat& f, std::uint32_t width,
                                       std::uint32_t height, std::size_t bytes) {
  // Wipes the masks or palette of the previous format too; a caller that still needs them must
  // copy them first, as Begin does.
  output = OutputRecord{};
  BITMAPINFOHEADER& h = output.header;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = static_cast<LONG>(width);
  // The height is positive, which in a bitmap header means rows from the bottom up.
  h.biHeight = static_cast<LONG>(height);
  h.biPlanes = 1;
  h.biBitCount = f.bitCount;
  h.biCompression = f.compression;
  h.biSizeImage = static_cast<DWORD>(bytes);
  if (f.compression == msg::kBiBitfields) {
    // 5-6-5 at 16 bits; the RGB words' own masks at 24 and 32.
    const std::uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
    const std::uint32_t masks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const std::uint32_t* masks = f.bitCount == 16 ? masks16 : masks32;
    for (int i = 0; i < 3; ++i) {
      for (int b = 0; b < 4; ++b) {
        // Each mask takes four bytes, low byte first: 0x07E0, the second one, becomes E0 07 00 00
        // at extra[4] to extra[7].
        output.extra[4 * i + b] = static_cast<std::uint8_t>(masks[i] >> (8 * b));
      }
    }
  }
}

// Puts the output into force: query, palette for 8-bit formats, then begin. `format` and `layout`
// are set at the very end, so a failure on the way leaves the decoder with no output chosen. `f`
// is kept by address and must outlive the sequence, as a row of the output table does.
int Drkplay1Decoder::Begin(const OutputFormat& f, std::uint32_t width, std::uint32_t height) {
  const std::string name = "the codec refuses the output " + OutputName(f) + " at " +
                           std::to_string(width) + " x " + std::to_string(height);
  // First the tight size, with rows as long as the format needs for this width; the turn below may
  // ask for longer ones.
  const std::size_t rowBytes = static_cast<std::size_t>(RowBytes(f, width));
  const std::size_t plain = static_cast<std::size_t>(PictureBytes(f, rowBytes, height));
  MakeOutputRecord(f, width, height, plain);
  LRESULT result = Send(msg::kIcmDecompressQuery, &input, &output.header);
  if (result != msg::kIcErrOk) {
    return Fail(DRKPLAY1_ERROR_OUTPUT,
                name + " (ICM_DECOMPRESS_QUERY: " + ResultText(result) + ")");
  }
  if (f.family == OutputFamily::kEightBit) {
    // The codec writes the palette behind the header in `output`, where drkplay1_decoder_palette
    // later finds it.
    result = Send(msg::kIcmDecompressGetPalette, &input, &output.header);
    if (result != msg::kIcErrOk) {
      return Fail(DRKPLAY1_ERROR_OUTPUT,
                  name + " (ICM_DECOMPRESS_GET_PALETTE: " + ResultText(result) + ")");
    }
  }
  result = Send(msg::kIcmDecompressBegin, &input, &output.header);
  if (result != msg::kIcErrOk) {
    return Fail(result == msg::kIcErrMemory ? DRKPLAY1_ERROR_MEMORY : DRKPLAY1_ERROR_OUTPUT,
                name + " (ICM_DECOMPRESS_BEGIN: " + ResultText(result) + ")");
  }
  begun = true;
  // With the MicrosoftYUY2 turn in force the codec rounds the rows it writes straight into the
  // output up to whole 32-bit words: the sequence is begun again for a frame of that size.
  std::size_t pitch = rowBytes;
  const CodecInstance* codec = Instance();
  // These two fields are looked at after the first begin because they describe the sequence it set
  // up. A staging frame means the rows are not written straight into the output, so no padding is
  // needed then.
  if (codec != nullptr && codec->decompressor.yuy2FlipRows != 0 &&
      codec->decompressor.ordinary.stagingFrame == nullptr) {
    // Rounds up to a multiple of four: rows of 6 bytes become 8 (6 + 3 = 9, low two bits cleared),
    // while rows of 8 stay 8 and need no second begin.
    pitch = (rowBytes + 3) & ~std::size_t{3};
  }
  if (pitch != rowBytes) {
    // The first sequence is closed before the second begins, and `begun` is cleared at once:
    // should the second begin fail, End must not send another ICM_DECOMPRESS_END.
    Send(msg::kIcmDecompressEnd, nullptr, nullptr);
    begun = false;
    const std::size_t padded = static_cast<std::size_t>(PictureBytes(f, pitch, height));
    // MakeOutputRecord clears the whole record, so the palette already fetched, with its two
    // colour counts, is carried across by hand instead of being asked for again. For masks the
    // copy puts back the same bytes.
    OutputRecord palette = output;
    MakeOutputRecord(f, width, height, padded);
    std::memcpy(output.extra, palette.extra, sizeof output.extra);
    output.header.biClrUsed = palette.header.biClrUsed;
    output.header.biClrImportant = palette.header.biClrImportant;
    result = Send(msg::kIcmDecompressBegin, &input, &output.header);
    if (result != msg::kIcErrOk) {
      return Fail(result == msg::kIcErrMemory ? DRKPLAY1_ERROR_MEMORY : DRKPLAY1_ERROR_OUTPUT,
                  name + " (ICM_DECOMPRESS_BEGIN: " + ResultText(result) + ")");
    }
    begun = true;
  }
  format = &f;
  // The padded pitch goes into the layout, so callers see the real distance between rows, while
  // row_bytes there still counts the picture's own bytes.
  api::FillLayout(f, width, height, pitch, &layout);
  return DRKPLAY1_OK;
}

namespace drk::api {

void InspectFrame(const Drkplay1Stream& stream, const std::uint8_t* data, std::size_t size,
                  const OutputFormat* output, bool yuy2Turned, bool split3D,
                  Drkplay1FrameInfo* info) {
  *info = Drkplay1FrameInfo{};
  const InputKind kind = InputKindOf(stream.fourcc);
  // A negative width counts as 0, whereas a negative height, which bitmap headers use for top-down
  // rows, is taken by its size.
  const std::uint32_t width = stream.width > 0 ? static_cast<std::uint32_t>(stream.width) : 0;
  const std::uint32_t height = Magnitude32(stream.height);
  const std::uint32_t flags = kind == InputKind::kDrk1 ? stream.stream_flags : 0;
  // A YUY2 frame is one uncoded picture of the stream's size: mode 2.
  std::uint32_t word = 0x200000;
  if (kind == InputKind::kYuy2) {
    // Two bytes a pixel, multiplied in 64 bits because 2ull comes first: 720 x 576 needs 829440
    // bytes. A longer frame passes too, and an empty one fails even for a stream of no size.
    info->readable = size != 0 && size >= 2ull * width * height;
    info->drawn = info->readable;
    info->coded_width = width;
    info->coded_height = height;
  } else {
    FrameHeader header{};
    if (ReadFrameHeader(data, size, &header)) {
      info->readable = 1;
      // A header can be read and still not fit the stream's size; such a frame is reported as
      // readable but not drawn, with the size it states.
      info->drawn = IsValidFrameHeader(header, static_cast<std::int32_t>(width),
                                       static_cast<std::int32_t>(height));
      info->coded_width = header.width;
      info->coded_height = header.height;
      word = header.flags;
    } else {
      word = 0;
    }
  }
  const bool coded = (word & FrameFlag::Coded) != 0;
  const bool startsAtTop = PayloadStartsAtTop(kind, coded, flags);
  // The top row comes first in memory in two cases: the payload starts at the top and is written
  // forward, or it starts at the bottom and is written backward. Both make the two values equal.
  const bool top =
      output != nullptr && PayloadRowsForward(*output, coded, flags, yuy2Turned) == startsAtTop;
  FrameFacts(static_cast<std::uint32_t>(kind), word, top, startsAtTop, split3D, height, info);
  // FrameFacts can only say 0 or 1; -1 has to be written after it to mean that the row order
  // depends on an output not yet chosen.
  if (output == nullptr) info->top_row_first = -1;
  // The word used for an unreadable frame is a placeholder, so what FrameFacts derived from it is
  // taken back here.
  if (!info->readable) {
    info->mode = 0;
    info->payload = DRKPLAY1_PAYLOAD_NONE;
    info->precision = 0;
  }
}

}  // namespace drk::api

extern "C" {

int drkplay1_decoder_open(const Drkplay1Stream* stream, Drkplay1Decoder** decoder, char* message,
                          size_t message_size) {
  // Cleared before the first check, so that the caller holds nullptr after each failure below.
  if (decoder != nullptr) *decoder = nullptr;
  if (stream == nullptr || decoder == nullptr) {
    api::PutMessage(message, message_size, "no stream or no place for the decoder");
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  auto* d = new (std::nothrow) Drkplay1Decoder;
  if (d == nullptr) {
    api::PutMessage(message, message_size, "out of memory");
    return DRKPLAY1_ERROR_MEMORY;
  }
  d->stream = *stream;
  BITMAPINFOHEADER& in = d->input;
  in.biSize = sizeof(BITMAPINFOHEADER);
  in.biWidth = stream->width;
  in.biHeight = stream->height;
  in.biPlanes = 1;
  in.biBitCount = stream->bit_count;
  in.biCompression = stream->fourcc;
  if (InputKindOf(stream->fourcc) == InputKind::kYuy2) {
    // A YUY2 stream's frames are whole pictures: its record states their size.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(Magnitude32(stream->height)) * stream->bit_count *
        (stream->width > 0 ? static_cast<std::uint32_t>(stream->width) : 0) / 8;
    d->streamBytes = bytes > UINT32_MAX ? UINT32_MAX : static_cast<DWORD>(bytes);
  } else {
    // The two resolution fields of the header carry the stream's settings to the codec;
    // drkplay1_stream_from_record is the way back from a record.
    in.biXPelsPerMeter = static_cast<LONG>(stream->stream_flags);
    in.biYPelsPerMeter = static_cast<LONG>(stream->chroma_mode);
  }
  const std::string stated = FourCCText(stream->fourcc) + " " + std::to_string(stream->width) +
                             " x " + std::to_string(stream->height);
  // The instance is still 0 here, as the load, enable and both open messages go to the driver and
  // not to an open decompressor.
  d->Send(msg::kDrvLoad, nullptr, nullptr);
  d->Send(msg::kDrvEnable, nullptr, nullptr);
  d->loaded = true;
  // The open without an ICOPEN record: the driver itself, identifier 1.
  if (d->Send(msg::kDrvOpen, nullptr, nullptr) != 0) d->driverOpened = true;
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = kFourCCVidc;
  open.fccHandler = stream->fourcc;
  open.dwVersion = msg::kIcVersion;
  open.dwFlags = msg::kIcModeDecompress;
  const LRESULT id = d->Send(msg::kDrvOpen, nullptr, &open);
  // The decoder is about to be destroyed, so the reason goes into the caller's buffer and not into
  // its own message. Close copes with this half-open state: the instance is 0, so it closes just
  // the driver's own open, if there was one.
  if (id == 0) {
    api::PutMessage(message, message_size,
                    "the codec refuses to open a decompressor for " + FourCCText(stream->fourcc));
    drkplay1_decoder_close(d);
    return DRKPLAY1_ERROR_STREAM;
  }
  d->instance = static_cast<DWORD_PTR>(id);
  // Without an output record the query asks about the input alone, so a stream the codec cannot
  // take is refused at open and not at the first set_output.
  const LRESULT result = d->Send(msg::kIcmDecompressQuery, &d->input, nullptr);
  if (result != msg::kIcErrOk) {
    api::PutMessage(message, message_size,
                    "the codec refuses the stream " + stated + " at " +
                        std::to_string(stream->bit_count) +
                        " bits (ICM_DECOMPRESS_QUERY: " + ResultText(result) + ")");
    drkplay1_decoder_close(d);
    return DRKPLAY1_ERROR_STREAM;
  }
  api::PutMessage(message, message_size, "");
  *decoder = d;
  return DRKPLAY1_OK;
}

// Undoes open in reverse: the running sequence, the codec's instance, the driver's own open
// (identifier 1), then disable and free. It works for a decoder that open gave up halfway, because
// each step depends on what was reached. Pictures still pointing into the decoder's buffer end
// with it.
void drkplay1_decoder_close(Drkplay1Decoder* decoder) {
  if (decoder == nullptr) return;
  Drkplay1Decoder& d = *decoder;
  d.End();
  if (d.instance > 1) d.Send(msg::kDrvClose, nullptr, nullptr);
  d.instance = 1;
  if (d.driverOpened) d.Send(msg::kDrvClose, nullptr, nullptr);
  d.instance = 0;
  if (d.loaded) {
    d.Send(msg::kDrvDisable, nullptr, nullptr);
    d.Send(msg::kDrvFree, nullptr, nullptr);
  }
  delete decoder;
}

// The pointer is into the decoder's own string: the next failing call may change or move it, and
// close frees it.
const char* drkplay1_decoder_message(const Drkplay1Decoder* decoder) {
  return decoder == nullptr ? "no decoder" : decoder->message.c_str();
}

int drkplay1_decoder_stream(const Drkplay1Decoder* decoder, Drkplay1Stream* stream) {
  if (decoder == nullptr || stream == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  *stream = decoder->stream;
  return DRKPLAY1_OK;
}

// Tries each row of the output table on the codec at the stream's size, once; later calls answer
// from the list. An index into `offers` is therefore stable for the decoder's life, but is not the
// row's index in the table.
int drkplay1_decoder_output_count(Drkplay1Decoder* decoder) {
  if (decoder == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  Drkplay1Decoder& d = *decoder;
  if (!d.offersKnown) {
    const std::uint32_t width = static_cast<std::uint32_t>(d.stream.width);
    const std::uint32_t height = Magnitude32(d.stream.height);
    // The trials build their records in `output`, which a running sequence still hands over with
    // each frame, so it is set aside and put back afterwards.
    OutputRecord kept = d.output;
    for (const OutputFormat& f : kOutputFormats) {
      const std::size_t rowBytes = static_cast<std::size_t>(RowBytes(f, width));
      d.MakeOutputRecord(f, width, height,
                         static_cast<std::size_t>(PictureBytes(f, rowBytes, height)));
      if (d.Send(msg::kIcmDecompressQuery, &d.input, &d.output.header) == msg::kIcErrOk) {
        d.offers.push_back(&f);
      }
    }
    d.output = kept;
    d.offersKnown = true;
  }
  return static_cast<int>(d.offers.size());
}

int drkplay1_decoder_output(Drkplay1Decoder* decoder, int index, Drkplay1OutputFormat* format) {
  // Also fills `offers` on first use. A null decoder gives a negative count, which the next test
  // turns away before the decoder is touched.
  const int count = drkplay1_decoder_output_count(decoder);
  if (count < 0 || format == nullptr || index < 0 || index >= count) {
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  *format = api::Describe(*decoder->offers[static_cast<std::size_t>(index)]);
  return DRKPLAY1_OK;
}

int drkplay1_decoder_proposed_output(Drkplay1Decoder* decoder, Drkplay1OutputFormat* format) {
  if (decoder == nullptr || format == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  Drkplay1Decoder& d = *decoder;
  OutputRecord proposal{};
  // Asked without an output record, the codec returns the size it would write. The record is
  // requested only if that size fits `proposal`; otherwise the size itself ends up in the error
  // text as the result.
  const LRESULT needed = d.Send(msg::kIcmDecompressGetFormat, &d.input, nullptr);
  const LRESULT result = needed > 0 && needed <= static_cast<LRESULT>(sizeof proposal)
                             ? d.Send(msg::kIcmDecompressGetFormat, &d.input, &proposal.header)
                             : needed;
  if (result != msg::kIcErrOk) {
    return d.Fail(DRKPLAY1_ERROR_OUTPUT,
                  "the codec proposes no output format (ICM_DECOMPRESS_GET_FORMAT: " +
                      ResultText(result) + ")");
  }
  // The proposal must also be a row of the output table, since the interface can describe nothing
  // else.
  const OutputFormat* f =
      FindOutputFormat(proposal.header.biCompression, proposal.header.biBitCount);
  if (f == nullptr) {
    return d.Fail(DRKPLAY1_ERROR_OUTPUT, "the codec proposes the output format " +
                                             FourCCText(proposal.header.biCompression) + " at " +
                                             std::to_string(proposal.header.biBitCount) +
                                             " bits, which it does not write");
  }
  *format = api::Describe(*f);
  return DRKPLAY1_OK;
}

// A size of 0 x 0 stands for the stream's own. Arguments refused before End leave the previous
// output in force; a failure after it leaves none, and decoding then answers DRKPLAY1_ERROR_STATE
// until another output is set.
int drkplay1_decoder_set_output(Drkplay1Decoder* decoder, const Drkplay1OutputFormat* format,
                                int32_t width, int32_t height) {
  if (decoder == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  Drkplay1Decoder& d = *decoder;
  const OutputFormat* f = api::RowOf(format);
  if (f == nullptr) return d.Fail(DRKPLAY1_ERROR_ARGUMENT, "not an output of the codec");
  // Zero is allowed for both sides or for neither: 0 x 576 is refused.
  if (width < 0 || height < 0 || (width == 0) != (height == 0)) {
    return d.Fail(DRKPLAY1_ERROR_ARGUMENT,
                  "an output size of " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (width == 0) {
    width = d.stream.width;
    height = static_cast<std::int32_t>(Magnitude32(d.stream.height));
  }
  // The old sequence is ended and its buffer emptied before the new begin. Were the buffer kept,
  // decode would find it non-empty and use it at the old layout's size.
  d.End();
  d.buffer.clear();
  if (width <= 0 || height <= 0) {
    return d.Fail(DRKPLAY1_ERROR_OUTPUT, "the stream's size has no picture");
  }
  const int status =
      d.Begin(*f, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (status != DRKPLAY1_OK) d.End();
  return status;
}

int drkplay1_decoder_layout(const Drkplay1Decoder* decoder, Drkplay1Layout* layout) {
  if (decoder == nullptr || layout == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  if (decoder->format == nullptr) return DRKPLAY1_ERROR_STATE;
  *layout = decoder->layout;
  return DRKPLAY1_OK;
}

int drkplay1_decoder_palette(const Drkplay1Decoder* decoder, uint8_t entries[1024],
                             uint32_t* count) {
  if (decoder == nullptr || entries == nullptr || count == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  if (decoder->format == nullptr || decoder->format->family != OutputFamily::kEightBit) {
    return DRKPLAY1_ERROR_STATE;
  }
  // Copies the full 1024 bytes (256 entries of 4) whatever the count, so the caller's array must
  // have that room.
  std::memcpy(entries, decoder->output.extra, sizeof decoder->output.extra);
  // In a bitmap header 0 used colours means the full table: 0 gives 256, 16 gives 16, and a number
  // above 256 is held at 256.
  const std::uint32_t used = decoder->output.header.biClrUsed;
  *count = used == 0 || used > 256 ? 256 : used;
  return DRKPLAY1_OK;
}

int drkplay1_decoder_inspect(Drkplay1Decoder* decoder, const void* data, size_t size,
                             Drkplay1FrameInfo* info) {
  if (decoder == nullptr || info == nullptr || (data == nullptr && size != 0)) {
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  const CodecInstance* codec = decoder->Instance();
  // The turn counts only with an output chosen, as it belongs to a begun sequence.
  const bool turned =
      decoder->format != nullptr && codec != nullptr && codec->decompressor.yuy2FlipRows != 0;
  api::InspectFrame(decoder->stream, static_cast<const std::uint8_t*>(data), size, decoder->format,
                    turned, LoadSetting(Settings().split3D) != 0, info);
  return DRKPLAY1_OK;
}

// Decodes one frame into the caller's planes, or into the decoder's buffer when data[0] is null,
// and then fills `picture`. DRKPLAY1_OK does not mean a new picture: a frame the codec accepted
// without drawing also gives it, and info->drawn tells the two apart.
int drkplay1_decode(Drkplay1Decoder* decoder, const void* data, size_t size,
                    Drkplay1Picture* picture, Drkplay1FrameInfo* info) {
  if (decoder == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  Drkplay1Decoder& d = *decoder;
  // The frame's size travels in a 32-bit header field, hence the upper limit.
  if (picture == nullptr || (data == nullptr && size != 0) || size > UINT32_MAX) {
    return d.Fail(DRKPLAY1_ERROR_ARGUMENT, "no picture, or a frame of no or too many bytes");
  }
  if (d.format == nullptr) return d.Fail(DRKPLAY1_ERROR_STATE, "no output chosen");
  const Drkplay1Layout& layout = d.layout;
  const bool own = picture->data[0] == nullptr;
  // The caller's planes take the frame straight when they lie as the codec writes them.
  bool direct = !own;
  // One plane at another place or with another stride is enough to send the frame through the
  // buffer, because the codec writes all planes as one block.
  for (std::uint32_t p = 0; direct && p < layout.plane_count; ++p) {
    direct = picture->data[p] == picture->data[0] + layout.planes[p].offset &&
             picture->stride[p] == static_cast<std::ptrdiff_t>(layout.planes[p].stride);
  }
  for (std::uint32_t p = 0; !own && p < layout.plane_count; ++p) {
    // A negative stride is allowed, for planes whose rows run upwards in memory, so its magnitude
    // is compared. The caller's strides must cover the picture's bytes of a row, not the layout's
    // padding.
    if (picture->data[p] == nullptr ||
        static_cast<std::size_t>(picture->stride[p] < 0
                                     ? -picture->stride[p]
                                     : picture->stride[p]) < layout.planes[p].row_bytes) {
      return d.Fail(DRKPLAY1_ERROR_ARGUMENT, "a plane without room for its rows");
    }
  }
  // Allocated once for each chosen output and zeroed, then kept from frame to frame, so a frame
  // that draws nothing leaves the last picture in it.
  if (!direct && d.buffer.empty()) {
    try {
      d.buffer.assign(layout.bytes, 0);
    } catch (const std::bad_alloc&) {
      return d.Fail(DRKPLAY1_ERROR_MEMORY, "out of memory");
    }
  }
  std::uint8_t* target = direct ? picture->data[0] : d.buffer.data();
  d.input.biSizeImage = static_cast<DWORD>(size);
  CodecInstance* codec = d.Instance();
  // Cleared so that a call that never reaches the frame routine cannot pass off the last frame's
  // report as its own.
  if (codec != nullptr) codec->decompressor.report = FrameReport{};
  ICDECOMPRESS record{};
  record.lpbiInput = &d.input;
  record.lpInput = const_cast<void*>(data);
  record.lpbiOutput = &d.output.header;
  record.lpOutput = target;
  // Not through Send, which would put the stream's size back over the frame's size just set in the
  // input record.
  const LRESULT result = DriverProc(d.instance, nullptr, msg::kIcmDecompress,
                                    reinterpret_cast<LPARAM>(&record), sizeof record);
  const FrameReport report = codec != nullptr ? codec->decompressor.report : FrameReport{};
  if (result != msg::kIcErrOk) {
    return d.Fail(StatusOf(result),
                  "the codec cannot decode the frame (ICM_DECOMPRESS: " + ResultText(result) + ")");
  }
  Drkplay1FrameInfo facts{};
  api::InspectFrame(d.stream, static_cast<const std::uint8_t*>(data), size, d.format,
                    codec != nullptr && codec->decompressor.yuy2FlipRows != 0,
                    report.read != 0 ? report.split3D != 0 : LoadSetting(Settings().split3D) != 0,
                    &facts);
  // The frame routine's own account where it read the frame.
  if (report.read != 0) {
    facts.readable = 1;
    facts.drawn = report.drawn != 0;
    facts.coded_width = report.codedWidth;
    facts.coded_height = report.codedHeight;
    // Worked out again from the header word and row order the frame routine reported. A frame read
    // but not drawn keeps the row facts InspectFrame foresaw.
    if (report.drawn != 0) {
      api::FrameFacts(static_cast<std::uint32_t>(InputKindOf(d.stream.fourcc)), report.headerWord,
                      report.topRowAtStart != 0, report.payloadStartsAtTop != 0,
                      report.split3D != 0, Magnitude32(d.stream.height), &facts);
    }
  } else {
    facts.drawn = 0;
  }
  if (own) {
    // These pointers reach into the decoder's buffer: the next decode may overwrite the picture,
    // and set_output or close ends their use. Entries beyond the plane count are cleared.
    for (std::uint32_t p = 0; p < DRKPLAY1_MAX_PLANES; ++p) {
      const bool has = p < layout.plane_count;
      picture->data[p] = has ? d.buffer.data() + layout.planes[p].offset : nullptr;
      picture->stride[p] = has ? static_cast<std::ptrdiff_t>(layout.planes[p].stride) : 0;
    }
  } else if (!direct && facts.drawn) {
    for (std::uint32_t p = 0; p < layout.plane_count; ++p) {
      const Drkplay1Plane& plane = layout.planes[p];
      for (std::uint32_t r = 0; r < plane.rows; ++r) {
        // The row number is made signed before the multiplication, so a negative stride steps
        // back: with -1440, row 2 lies 2880 bytes before data[p].
        std::memcpy(picture->data[p] + static_cast<std::ptrdiff_t>(r) * picture->stride[p],
                    d.buffer.data() + plane.offset + r * plane.stride, plane.row_bytes);
      }
    }
  }
  if (info != nullptr) *info = facts;
  return DRKPLAY1_OK;
}

}  // extern "C"
