// SPDX-License-Identifier: BSD-2-Clause
// The public interface's functions that need no decoder: the version and level, the settings
// file, streams and the table of output pictures.
#include <cstdio>
#include <cstring>

#include "api/api_internal.h"
#include "driver/instance.h"
#include "driver/settings_readers.h"
#include "formats/pictures.h"
#include "formats/stream_block.h"
#include "pipeline/settings.h"
#include "platform/cpu.h"
#include "platform/registry.h"

using namespace drk;

namespace drk::api {

void PutMessage(char* message, std::size_t size, const std::string& text) {
  if (message == nullptr || size == 0) return;
  // The text goes through "%s" so that a percent sign in it is not taken for a format. The result
  // ends in a zero even when cut: "abcdef" into 4 bytes leaves "abc".
  std::snprintf(message, size, "%s", text.c_str());
}

// `f` must be an element of kOutputFormats itself and not a copy, because the index is its
// distance from the table's start.
Drkplay1OutputFormat Describe(const OutputFormat& f) {
  Drkplay1OutputFormat d{};
  d.index = static_cast<std::uint32_t>(&f - kOutputFormats);
  d.compression = f.compression;
  d.bit_count = f.bitCount;
  switch (f.family) {
    case OutputFamily::kPacked:
      d.family = DRKPLAY1_FAMILY_PACKED;
      break;
    case OutputFamily::kPlanar:
      d.family = DRKPLAY1_FAMILY_PLANAR;
      break;
    case OutputFamily::kRgb:
      d.family = DRKPLAY1_FAMILY_RGB;
      break;
    case OutputFamily::kEightBit:
      d.family = DRKPLAY1_FAMILY_PALETTE;
      break;
  }
  switch (f.planeOrder) {
    case PlaneOrder::kYuyv:
      d.plane_order = DRKPLAY1_PLANES_YUYV;
      break;
    case PlaneOrder::kUyvy:
      d.plane_order = DRKPLAY1_PLANES_UYVY;
      break;
    case PlaneOrder::kPixels:
      d.plane_order = DRKPLAY1_PLANES_PIXELS;
      break;
    case PlaneOrder::kYvu:
      d.plane_order = DRKPLAY1_PLANES_YVU;
      break;
    case PlaneOrder::kYuv:
      d.plane_order = DRKPLAY1_PLANES_YUV;
      break;
  }
  // Anything other than kTopRowFirst is described as following the bitmap's row order.
  d.row_order =
      f.rowOrder == RowOrder::kTopRowFirst ? DRKPLAY1_ROWS_TOP_FIRST : DRKPLAY1_ROWS_AS_BITMAP;
  d.pixel_bytes = f.pixelBytes;
  d.chroma_step = f.chromaStep;
  d.plane_count = static_cast<std::uint8_t>(PlaneCount(f));
  return d;
}

// The description comes from the caller, so its index is checked before the table is read.
// Compression and bit count must then match the row, which catches a description that was filled
// by hand or altered; the other fields are not compared.
const OutputFormat* RowOf(const Drkplay1OutputFormat* format) {
  if (format == nullptr || format->index >= std::size(kOutputFormats)) return nullptr;
  const OutputFormat& f = kOutputFormats[format->index];
  if (f.compression != format->compression || f.bitCount != format->bit_count) return nullptr;
  return &f;
}

// `stride` may be longer than the format needs. Offsets, strides and sizes follow it, while
// row_bytes comes from the width alone; the difference is padding at the end of a row. With rows
// of 6 bytes set 8 apart, the first plane has stride 8 and row_bytes 6.
void FillLayout(const OutputFormat& f, std::uint32_t width, std::uint32_t height,
                std::size_t stride, Drkplay1Layout* layout) {
  *layout = Drkplay1Layout{};
  layout->width = width;
  layout->height = height;
  layout->plane_count = static_cast<std::uint32_t>(PlaneCount(f));
  const auto pitch = static_cast<std::int64_t>(stride);
  const std::int64_t rowBytes = RowBytes(f, width);
  for (int p = 0; p < PlaneCount(f); ++p) {
    Drkplay1Plane& plane = layout->planes[p];
    plane.offset = static_cast<std::size_t>(PlaneOffset(f, p, pitch, height));
    plane.stride = static_cast<std::size_t>(PlaneStride(f, p, pitch));
    plane.row_bytes = static_cast<std::size_t>(PlaneStride(f, p, rowBytes));
    plane.rows = static_cast<std::uint32_t>(PlaneRows(f, p, height));
    plane.bytes = static_cast<std::size_t>(PlaneBytes(f, p, pitch, height));
  }
  layout->bytes = static_cast<std::size_t>(PictureBytes(f, pitch, height));
}

// Fills the mode, payload and field facts, but not readable, drawn or the coded size, which
// callers set themselves. Decode relies on this when it calls here a second time on facts already
// filled.
void FrameFacts(std::uint32_t kind, std::uint32_t headerWord, bool topRowAtStart,
                bool payloadStartsAtTop, bool split3D, std::uint32_t height,
                Drkplay1FrameInfo* info) {
  const bool yuy2 = kind == static_cast<std::uint32_t>(InputKind::kYuy2);
  const std::uint32_t mode = Mode(headerWord);
  info->mode = mode;
  switch (ModeInfoFor(mode).payload) {
    case PayloadKind::None:
      info->payload = DRKPLAY1_PAYLOAD_NONE;
      break;
    case PayloadKind::Packed411:
      info->payload = DRKPLAY1_PAYLOAD_PACKED411;
      break;
    case PayloadKind::Yuy2:
      info->payload = DRKPLAY1_PAYLOAD_UNCODED;
      break;
    case PayloadKind::Coded:
      info->payload = DRKPLAY1_PAYLOAD_CODED;
      break;
  }
  info->precision = ModeInfoFor(mode).precision;
  info->payload_top_first = payloadStartsAtTop ? 1 : 0;
  // A YUY2 frame has no header word of its own, so no field flag is read from the one passed for
  // it.
  info->split_fields = !yuy2 && (headerWord & FrameFlag::SplitFields) != 0;
  info->top_row_first = topRowAtStart ? 1 : 0;
  info->fields = DRKPLAY1_FIELDS_NONE;
  info->field_order = DRKPLAY1_FIELD_NONE;
  // Only coded and packed 4:1:1 payloads are decoded field by field.
  const bool fielded = info->split_fields && (info->payload == DRKPLAY1_PAYLOAD_CODED ||
                                              info->payload == DRKPLAY1_PAYLOAD_PACKED411);
  // The flag alone is not enough: an uncoded payload with split_fields set still reports no fields
  // and no order.
  if (!fielded) return;
  // Field 1 holds payload rows 0, 2, 4, ... (Split3D: the first half of the payload's rows).
  if (split3D) {
    info->fields = DRKPLAY1_FIELDS_STACKED;
    // Field 1 is the half that comes first, so it has the picture's top row exactly when the
    // payload starts at the top.
    info->field_order = payloadStartsAtTop ? DRKPLAY1_FIELD_TOP : DRKPLAY1_FIELD_BOTTOM;
    return;
  }
  info->fields = DRKPLAY1_FIELDS_INTERLEAVED;
  // A payload that starts at the bottom puts payload row r on picture row height - 1 - r: field
  // 1's rows land on the parity of the last row.
  const bool topFirst = payloadStartsAtTop || (height - 1) % 2 == 0;
  // For a payload starting at the bottom, 576 rows put row 0 on picture row 575, which is odd, so
  // field 1 is the bottom field; with 575 rows it lands on row 574 and field 1 is the top field.
  info->field_order = topFirst ? DRKPLAY1_FIELD_TOP : DRKPLAY1_FIELD_BOTTOM;
}

}  // namespace drk::api

using namespace drk::api;

extern "C" {

const char* drkplay1_status_name(int status) {
  switch (status) {
    case DRKPLAY1_OK:
      return "DRKPLAY1_OK";
    case DRKPLAY1_ERROR_ARGUMENT:
      return "DRKPLAY1_ERROR_ARGUMENT";
    case DRKPLAY1_ERROR_STREAM:
      return "DRKPLAY1_ERROR_STREAM";
    case DRKPLAY1_ERROR_OUTPUT:
      return "DRKPLAY1_ERROR_OUTPUT";
    case DRKPLAY1_ERROR_FRAME:
      return "DRKPLAY1_ERROR_FRAME";
    case DRKPLAY1_ERROR_MEMORY:
      return "DRKPLAY1_ERROR_MEMORY";
    case DRKPLAY1_ERROR_STATE:
      return "DRKPLAY1_ERROR_STATE";
    case DRKPLAY1_ERROR_SETTINGS:
      return "DRKPLAY1_ERROR_SETTINGS";
    case DRKPLAY1_ERROR_INTERNAL:
      return "DRKPLAY1_ERROR_INTERNAL";
    default:
      return "unknown status";
  }
}

const char* drkplay1_version(void) {
  return DRKPLAY1_LIBRARY_VERSION;
}

uint32_t drkplay1_api_version(void) {
  return DRKPLAY1_API_VERSION;
}

Drkplay1CpuLevel drkplay1_cpu_level(void) {
  return static_cast<Drkplay1CpuLevel>(platform::ActiveCpuLevel());
}

const char* drkplay1_cpu_level_name(int level) {
  // The sign is tested first: cast to unsigned, a negative level would become a large number, and
  // the cast to CpuLevel below must see only values under the count.
  if (level < 0 || static_cast<std::uint32_t>(level) >= platform::kCpuLevelCount) {
    return "unknown";
  }
  return platform::CpuLevelName(static_cast<platform::CpuLevel>(level));
}

// Switches the settings file for the whole process and reads the settings again, even when the
// file could not be used; the status and the message then tell of the failure.
int drkplay1_set_settings_file(const char* path, char* message, size_t message_size) {
  char problem[512] = {};
  const bool used = platform::UseRegistryFile(path, problem, sizeof problem);
  // The settings as the new file gives them, as in a process started with it: what a process
  // reads once, at the library's load, is read again, and Split3D, which keeps its value where no
  // key holds one, starts from its default.
  StoreSetting(Settings().split3D, 0);
  ReadChromaSetting();
  ReadSplit3D();
  ReadMicrosoftYuy2();
  PutMessage(message, message_size, problem);
  return used ? DRKPLAY1_OK : DRKPLAY1_ERROR_SETTINGS;
}

// Split3D and MicrosoftYUY2 are read afresh here, which also updates the process's shared values.
// The chroma setting is given as last read, since its reader is not run.
int drkplay1_settings(Drkplay1Settings* settings) {
  if (settings == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  // The readers an open runs, so that the answer is what a decoder opened now decodes with.
  ReadSplit3D();
  ReadMicrosoftYuy2();
  *settings = Drkplay1Settings{};
  const ProcessSettings& s = Settings();
  settings->split_3d = LoadSetting(s.split3D) != 0;
  settings->microsoft_yuy2 = LoadSetting(s.microsoftYuy2) != 0;
  settings->chroma_always_enabled = LoadSetting(s.chromaAlwaysEnabled) != 0;
  settings->mmx = DetectMmx() != 0;
  return DRKPLAY1_OK;
}

// Takes a bitmap header as raw bytes, with the stream block that may follow it. The record is read
// byte by byte, so it needs no alignment. Nothing is written to `stream` unless both size checks
// pass.
int drkplay1_stream_from_record(const void* record, size_t size, Drkplay1Stream* stream) {
  if (record == nullptr || stream == nullptr || size < 40) return DRKPLAY1_ERROR_ARGUMENT;
  const auto* b = static_cast<const std::uint8_t*>(record);
  // Puts four bytes together low byte first: D0 02 00 00 gives 0x2D0, which is 720.
  auto u32 = [b](int at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
  };
  // The header's own size field must also state at least 40 bytes; the older 12-byte bitmap header
  // has its fields at other places.
  if (u32(0) < 40) return DRKPLAY1_ERROR_ARGUMENT;
  *stream = Drkplay1Stream{};
  stream->width = static_cast<std::int32_t>(u32(4));
  // The cast keeps the sign, so a top-down height such as -576 arrives as -576.
  stream->height = static_cast<std::int32_t>(u32(8));
  stream->bit_count = static_cast<std::uint16_t>(b[14] | b[15] << 8);
  stream->fourcc = u32(16);
  // A YUY2 record's two fields are given as they stand; only a DRK1 record carries the block.
  const drk::StreamBlock settings = drk::InputKindOf(stream->fourcc) == drk::InputKind::kYuy2
                                        ? drk::StreamBlock{u32(24), u32(28)}
                                        : drk::StreamSettingsOfRecord(b, size);
  stream->stream_flags = settings.flags;
  stream->chroma_mode = settings.chromaMode;
  return DRKPLAY1_OK;
}

// Writes the block alone, without a header; the caller supplies the room, at least
// kStreamBlockBytes.
int drkplay1_stream_block(uint32_t stream_flags, uint32_t chroma_mode, void* block, size_t size) {
  if (block == nullptr || size < drk::kStreamBlockBytes) return DRKPLAY1_ERROR_ARGUMENT;
  drk::WriteStreamBlock({stream_flags, chroma_mode}, static_cast<std::uint8_t*>(block));
  return DRKPLAY1_OK;
}

// Reads a block from the bytes that follow a header, whereas drkplay1_stream_block_of_record takes
// the whole record. Either output pointer may be null, and on failure neither value is written.
int drkplay1_stream_block_read(const void* extra, size_t size, uint32_t* stream_flags,
                               uint32_t* chroma_mode) {
  if (extra == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  drk::StreamBlock block{};
  if (!drk::ReadStreamBlockAt(static_cast<const std::uint8_t*>(extra), size, &block)) {
    return DRKPLAY1_ERROR_STREAM;
  }
  if (stream_flags != nullptr) *stream_flags = block.flags;
  if (chroma_mode != nullptr) *chroma_mode = block.chromaMode;
  return DRKPLAY1_OK;
}

// Fails with DRKPLAY1_ERROR_STREAM where ReadStreamBlock finds no block, so a caller can tell a
// record without one from a block of zeros.
int drkplay1_stream_block_of_record(const void* record, size_t size, uint32_t* stream_flags,
                                    uint32_t* chroma_mode) {
  if (record == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  drk::StreamBlock block{};
  if (!drk::ReadStreamBlock(static_cast<const std::uint8_t*>(record), size, &block)) {
    return DRKPLAY1_ERROR_STREAM;
  }
  if (stream_flags != nullptr) *stream_flags = block.flags;
  if (chroma_mode != nullptr) *chroma_mode = block.chromaMode;
  return DRKPLAY1_OK;
}

int drkplay1_output_format_count(void) {
  return static_cast<int>(std::size(kOutputFormats));
}

// The index counts rows of the whole table, in the numbering of Drkplay1OutputFormat's own index,
// and not the shorter list a decoder offers.
int drkplay1_output_format(int index, Drkplay1OutputFormat* format) {
  if (format == nullptr || index < 0 || index >= drkplay1_output_format_count()) {
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  *format = Describe(kOutputFormats[index]);
  return DRKPLAY1_OK;
}

// A pair that is not in the table gives DRKPLAY1_ERROR_OUTPUT and leaves `format` untouched.
int drkplay1_output_format_find(uint32_t compression, uint16_t bit_count,
                                Drkplay1OutputFormat* format) {
  if (format == nullptr) return DRKPLAY1_ERROR_ARGUMENT;
  const OutputFormat* f = FindOutputFormat(compression, bit_count);
  if (f == nullptr) return DRKPLAY1_ERROR_OUTPUT;
  *format = Describe(*f);
  return DRKPLAY1_OK;
}

// Gives the layout with tight rows and asks no codec. A decoder may lay the same output out with
// padded rows when the MicrosoftYUY2 turn is in force, so planes meant for decoding are better
// sized from drkplay1_decoder_layout.
int drkplay1_output_layout(const Drkplay1OutputFormat* format, int32_t width, int32_t height,
                           Drkplay1Layout* layout) {
  const OutputFormat* f = RowOf(format);
  if (f == nullptr || layout == nullptr || width <= 0 || height <= 0) {
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  FillLayout(*f, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
             static_cast<std::size_t>(RowBytes(*f, width)), layout);
  return DRKPLAY1_OK;
}

int drkplay1_frame_inspect(const Drkplay1Stream* stream, const void* data, size_t size,
                           Drkplay1FrameInfo* info) {
  if (stream == nullptr || info == nullptr || (data == nullptr && size != 0)) {
    return DRKPLAY1_ERROR_ARGUMENT;
  }
  // No decoder need be open here, so the setting is read now rather than taken from whenever it
  // was last read.
  ReadSplit3D();
  // With no output the row order in memory stays open (top_row_first is -1), but the mode, size
  // and field order are still given, as they depend on the stream, the frame and Split3D.
  InspectFrame(*stream, static_cast<const std::uint8_t*>(data), size, nullptr, false,
               LoadSetting(Settings().split3D) != 0, info);
  return DRKPLAY1_OK;
}

}  // extern "C"
