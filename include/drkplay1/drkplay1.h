// SPDX-License-Identifier: BSD-2-Clause
//
// drkplay1.h: the public C interface of libdrkplay1, the decoder of DRK1 captures and packed YUY2
// streams. It is the interface for programs (players, converters, plugins): it speaks of streams,
// output pictures and frames, and nothing of Video for Windows. The pictures it gives are byte for
// byte the ones the library's DriverProc gives through ICM_DECOMPRESS for the same stream, output
// and settings.
//
// A program opens a decoder for a stream (drkplay1_decoder_open), chooses one of the outputs the
// decoder offers (drkplay1_decoder_set_output), learns the planes of that output
// (drkplay1_decoder_layout) and decodes one frame after another (drkplay1_decode). For each frame
// the library says what it did: whether it drew a picture or left the last one (the frame repeats
// it), whether the delivered rows start with the picture's top or bottom row, and whether the
// picture holds two split fields, in which order and how they are arranged.
//
// Conventions:
// - Functions that can fail answer DRKPLAY1_OK (0) or a negative Drkplay1Status code. A decoder
//   keeps a sentence that says why its last call failed (drkplay1_decoder_message); the calls made
//   without a decoder write theirs into a buffer the caller gives (which may be NULL).
// - A decoder belongs to one thread at a time; decoders on different threads decode in parallel.
//   The settings (drkplay1_set_settings_file) are the process's: set them before opening decoders.
// - Strings the library answers are static, UTF-8, and never freed by the caller.
// - Every structure is filled by the library whole: fields a call does not use are zero.
//
// Link with `pkg-config --cflags --libs drkplay1` (libdrkplay1.so.1).
#ifndef DRKPLAY1_DRKPLAY1_H
#define DRKPLAY1_DRKPLAY1_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && __GNUC__ >= 4
#define DRKPLAY1_API __attribute__((visibility("default")))
#else
#define DRKPLAY1_API
#endif

// The version of this interface. The library's functions and records keep their meaning within a
// major version; a minor version adds functions.
#define DRKPLAY1_API_VERSION_MAJOR 1
#define DRKPLAY1_API_VERSION_MINOR 0
#define DRKPLAY1_API_VERSION_PATCH 0
#define DRKPLAY1_API_VERSION                                                \
  ((DRKPLAY1_API_VERSION_MAJOR << 16) | (DRKPLAY1_API_VERSION_MINOR << 8) | \
   DRKPLAY1_API_VERSION_PATCH)

// A FourCC as a format record's biCompression holds it: the first character in the low byte.
#define DRKPLAY1_FOURCC(a, b, c, d)                                                          \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

// The two inputs.
#define DRKPLAY1_FOURCC_DRK1 DRKPLAY1_FOURCC('D', 'R', 'K', '1')
#define DRKPLAY1_FOURCC_YUY2 DRKPLAY1_FOURCC('Y', 'U', 'Y', '2')
// The compressions of the RGB and 8-bit outputs (a bitmap's BI_RGB and BI_BITFIELDS).
#define DRKPLAY1_BI_RGB 0u
#define DRKPLAY1_BI_BITFIELDS 3u

// The stream flags of a DRK1 stream (its format record's biXPelsPerMeter) the library knows.
#define DRKPLAY1_STREAM_4_1_1_BUFFER 0x4u           // packed 4:1:1 frames: the buffer at once
#define DRKPLAY1_STREAM_MIRROR 0x20u                // mirror each picture left to right
#define DRKPLAY1_STREAM_ROWS_IN_DECODE_ORDER 0x40u  // coded frames keep their rows in decode order
#define DRKPLAY1_STREAM_CODED_FRAMES 0x800000u      // coded frames: decode tables at once

// The answers of the functions that can fail.
typedef enum Drkplay1Status {
  DRKPLAY1_OK = 0,
  DRKPLAY1_ERROR_ARGUMENT = -1,  // a null pointer, a size or index out of range
  DRKPLAY1_ERROR_STREAM = -2,    // the library does not decode this stream
  DRKPLAY1_ERROR_OUTPUT = -3,    // the library does not write this output for this stream
  DRKPLAY1_ERROR_FRAME = -4,     // the frame is shorter than the picture it announces, or damaged
  DRKPLAY1_ERROR_MEMORY = -5,    // memory ran out
  DRKPLAY1_ERROR_STATE = -6,     // the call needs an output chosen first
  DRKPLAY1_ERROR_SETTINGS = -7,  // the settings file cannot be read or is not a settings file
  DRKPLAY1_ERROR_INTERNAL = -8,  // anything else the codec answers
} Drkplay1Status;

// The name of a status ("DRKPLAY1_ERROR_STREAM"), or "unknown status".
DRKPLAY1_API const char* drkplay1_status_name(int status);

// ---------------------------------------------------------------------------------------------
// The library

// The library's version, "1.2.0".
DRKPLAY1_API const char* drkplay1_version(void);

// The interface version the library implements (DRKPLAY1_API_VERSION of its header). A program
// built against a header of a higher minor version may check it before using newer functions.
DRKPLAY1_API uint32_t drkplay1_api_version(void);

// The instruction-set levels of the library's kernels, each including the ones below it. A level
// changes speed only: every level gives the same bytes.
typedef enum Drkplay1CpuLevel {
  DRKPLAY1_CPU_C = 0,
  DRKPLAY1_CPU_SSE2 = 1,
  DRKPLAY1_CPU_SSSE3 = 2,
  DRKPLAY1_CPU_AVX2 = 3,
  DRKPLAY1_CPU_AVX512 = 4,  // AVX-512 F, BW and VL
} Drkplay1CpuLevel;

// The level the kernels run at in this process: the highest the processor and operating system
// support, capped by DRKPLAY_CPU (c, sse2, ssse3, avx2, avx512) and DRKPLAY_DISABLE_SIMD=1 as the
// environment held them at the first decode or at this call, whichever came first.
DRKPLAY1_API Drkplay1CpuLevel drkplay1_cpu_level(void);

// "c", "sse2", "ssse3", "avx2", "avx512"; "unknown" for any other value.
DRKPLAY1_API const char* drkplay1_cpu_level_name(int level);

// ---------------------------------------------------------------------------------------------
// Settings

// Chooses the settings file of the process: a registry editor export (.reg, UTF-16LE or UTF-8,
// "Windows Registry Editor Version 5.00" or "REGEDIT4") holding the codec's values, for example
//   [HKEY_LOCAL_MACHINE\Software\Dravik\Tamsel\Private\DrkPlay1]
//   "MicrosoftYUY2"=dword:00000001
//   [HKEY_CURRENT_USER\Software\Dravik\Tamsel\Private\DrkVCap1]
//   "Split3D"=dword:00000001
// `path` NULL or empty returns to the file the environment variable DRKPLAY_REGISTRY names (none
// when it is unset). The file is read at once, and the settings are then those of a process
// started with it: the values read once a process ("ChromaAlwaysEnabled") are read again from it,
// the others at each decoder's open. On failure the process keeps no settings at all (as with an
// empty file), the answer is DRKPLAY1_ERROR_SETTINGS, and `message` (of `message_size` bytes, may
// be NULL) holds the file's name, the line and what is wrong there. Call it before opening
// decoders: the settings are the process's, and a decoder already open takes some of the new
// values (Split3D) with its next frame.
DRKPLAY1_API int drkplay1_set_settings_file(const char* path, char* message, size_t message_size);

// The settings as the current settings file gives them, read from it at this call: what a decoder
// opened now decodes with.
typedef struct Drkplay1Settings {
  int32_t split_3d;               // "Split3D": split fields stacked one above the other
  int32_t microsoft_yuy2;         // "MicrosoftYUY2": a YUY2 stream's bitmap rows turned over
  int32_t chroma_always_enabled;  // "ChromaAlwaysEnabled": the RGB outputs' white limit and fade
  int32_t mmx;                    // the processor's MMX flag, which selects the codec's results
} Drkplay1Settings;

DRKPLAY1_API int drkplay1_settings(Drkplay1Settings* settings);

// ---------------------------------------------------------------------------------------------
// Streams

// What the library needs of a stream: the fields of its video format record (the
// BITMAPINFOHEADER of an AVI's strf chunk).
typedef struct Drkplay1Stream {
  uint32_t fourcc;        // biCompression: DRKPLAY1_FOURCC_DRK1, DRKPLAY1_FOURCC_YUY2
  int32_t width;          // biWidth, in pixels
  int32_t height;         // biHeight, in rows (negative: a top-down record, counted by magnitude)
  uint16_t bit_count;     // biBitCount (16 for both inputs)
  uint32_t stream_flags;  // biXPelsPerMeter of a DRK1 stream: DRKPLAY1_STREAM_* bits; YUY2: 0
  uint32_t chroma_mode;   // biYPelsPerMeter of a DRK1 stream (its low two bits: 1 is grey); YUY2: 0
} Drkplay1Stream;

// The stream of a format record as an AVI stores it: at least the 40 bytes of a BITMAPINFOHEADER,
// little-endian, and what follows them up to the record's size field. A DRK1 record whose
// biXPelsPerMeter is 0 and that carries the stream block after its header (a file that a remuxer
// rewrote) gives the block's stream flags and chroma mode; every other record gives its two fields.
// DRKPLAY1_ERROR_ARGUMENT when `size` is below 40 or the record's own size field is.
DRKPLAY1_API int drkplay1_stream_from_record(const void* record, size_t size,
                                             Drkplay1Stream* stream);

// The stream block: a DRK1 stream's flags and chroma mode stored again after the 40-byte header of
// its format record (biSize = 40 + DRKPLAY1_STREAM_BLOCK_SIZE), where remuxers and demuxers keep
// them as the stream's extra data when they rewrite biXPelsPerMeter and biYPelsPerMeter as 0.
// Little-endian: the tag "DRKF", a 16-bit size (16), a 16-bit version (1), the stream flags and
// the chroma mode (32 bits each). A later version keeps these 16 bytes and adds after them.
#define DRKPLAY1_STREAM_BLOCK_SIZE 16u

// Writes the block of `stream_flags` and `chroma_mode` into `block` (`size` bytes, at least
// DRKPLAY1_STREAM_BLOCK_SIZE). DRKPLAY1_ERROR_ARGUMENT when it does not fit.
DRKPLAY1_API int drkplay1_stream_block(uint32_t stream_flags, uint32_t chroma_mode, void* block,
                                       size_t size);

// The stream flags and chroma mode of the block a format record of `size` bytes carries (either
// pointer may be NULL). DRKPLAY1_ERROR_STREAM when it carries none, DRKPLAY1_ERROR_ARGUMENT when
// `record` is NULL.
DRKPLAY1_API int drkplay1_stream_block_of_record(const void* record, size_t size,
                                                 uint32_t* stream_flags, uint32_t* chroma_mode);

// The same of the bytes after a record's 40-byte header alone (`size` of them), as demuxers hand
// on a stream's extra data (VLC's p_extra, a decoder's codec_data without the header): the block
// at their start.
DRKPLAY1_API int drkplay1_stream_block_read(const void* extra, size_t size, uint32_t* stream_flags,
                                            uint32_t* chroma_mode);

// ---------------------------------------------------------------------------------------------
// Output pictures

// What kind of picture an output holds.
typedef enum Drkplay1Family {
  DRKPLAY1_FAMILY_PACKED = 0,   // 4:2:2 pairs (YUY2, UYVY)
  DRKPLAY1_FAMILY_PLANAR = 1,   // a luma plane and two chroma planes (YV12, I420, IYUV, YVU9)
  DRKPLAY1_FAMILY_RGB = 2,      // 16, 24 or 32 bits a pixel, little-endian B G R (X) / 5-5-5, 5-6-5
  DRKPLAY1_FAMILY_PALETTE = 3,  // 8-bit indices into the decoder's palette
} Drkplay1Family;

// The planes of an output and what they hold, in order.
typedef enum Drkplay1PlaneOrder {
  DRKPLAY1_PLANES_YUYV = 0,    // one plane of pairs Y0 U Y1 V
  DRKPLAY1_PLANES_UYVY = 1,    // one plane of pairs U Y0 V Y1
  DRKPLAY1_PLANES_PIXELS = 2,  // one plane of whole pixels: RGB words or palette indices
  DRKPLAY1_PLANES_YVU = 3,     // a luma plane, then V, then U
  DRKPLAY1_PLANES_YUV = 4,     // a luma plane, then U, then V
} Drkplay1PlaneOrder;

// How an output's bitmap lays out its rows: the row order of each decoded frame itself is in its
// Drkplay1FrameInfo.
typedef enum Drkplay1RowOrder {
  DRKPLAY1_ROWS_AS_BITMAP = 0,  // as a bottom-up device-independent bitmap (packed, RGB, 8-bit)
  DRKPLAY1_ROWS_TOP_FIRST = 1,  // top row first (planar)
} Drkplay1RowOrder;

// One output picture the library writes.
typedef struct Drkplay1OutputFormat {
  uint32_t index;        // its place in the library's list (drkplay1_output_format); stable
  uint32_t compression;  // a FourCC (YUY2, UYVY, YV12, I420, IYUV, YVU9), DRKPLAY1_BI_RGB or
                         // DRKPLAY1_BI_BITFIELDS (16 bits: 5-6-5; 32 and 24: as BI_RGB)
  uint16_t bit_count;    // bits a pixel of the whole picture: 8, 16, 24, 32; 12 or 9 planar
  uint8_t family;        // Drkplay1Family
  uint8_t plane_order;   // Drkplay1PlaneOrder
  uint8_t row_order;     // Drkplay1RowOrder
  uint8_t pixel_bytes;   // bytes of one pixel of the first plane (packed: 2, a pair is 4)
  uint8_t chroma_step;   // planar: pixels a chroma sample covers each way (2 or 4); else 0
  uint8_t plane_count;   // 3 planar, else 1
} Drkplay1OutputFormat;

// Every output the library writes, whatever the stream: `index` from 0 below
// drkplay1_output_format_count(). DRKPLAY1_ERROR_ARGUMENT past the end.
DRKPLAY1_API int drkplay1_output_format_count(void);
DRKPLAY1_API int drkplay1_output_format(int index, Drkplay1OutputFormat* format);

// The output of a compression and bit count (the bit count is ignored for the YUV outputs), as a
// bitmap header names it. DRKPLAY1_ERROR_OUTPUT when the library writes none such.
DRKPLAY1_API int drkplay1_output_format_find(uint32_t compression, uint16_t bit_count,
                                             Drkplay1OutputFormat* format);

#define DRKPLAY1_MAX_PLANES 3

// Where the planes of one picture lie in a frame buffer: one plane after the other, each of
// `rows` rows `stride` bytes apart, of which the first `row_bytes` hold pixels.
typedef struct Drkplay1Plane {
  size_t offset;     // from the start of the frame buffer
  size_t stride;     // bytes from one row's start to the next
  size_t row_bytes;  // bytes of pixels in a row
  uint32_t rows;
  size_t bytes;  // stride * rows
} Drkplay1Plane;

typedef struct Drkplay1Layout {
  uint32_t width;  // of the picture, in pixels
  uint32_t height;
  uint32_t plane_count;
  Drkplay1Plane planes[DRKPLAY1_MAX_PLANES];
  size_t bytes;  // the whole frame buffer
} Drkplay1Layout;

// The plain layout of `format` at `width` x `height` (both positive): rows of exactly their
// pixels' bytes, the chroma planes with a stride and rows divided by the chroma step. A decoder's
// own layout can differ (drkplay1_decoder_layout is the one to use for decoding).
DRKPLAY1_API int drkplay1_output_layout(const Drkplay1OutputFormat* format, int32_t width,
                                        int32_t height, Drkplay1Layout* layout);

// ---------------------------------------------------------------------------------------------
// Decoders

typedef struct Drkplay1Decoder Drkplay1Decoder;

// Opens a decoder for `stream`. On success *decoder is the new decoder (closed with
// drkplay1_decoder_close). DRKPLAY1_ERROR_STREAM when the library does not decode the stream (an
// input other than DRK1 and YUY2, a size out of its range, ...), with the reason in `message` (of
// `message_size` bytes; may be NULL); *decoder is then NULL. The decoder reads the settings in
// force at its open (drkplay1_set_settings_file).
DRKPLAY1_API int drkplay1_decoder_open(const Drkplay1Stream* stream, Drkplay1Decoder** decoder,
                                       char* message, size_t message_size);

// Closes a decoder and frees everything it holds, its picture buffer too. NULL is ignored.
DRKPLAY1_API void drkplay1_decoder_close(Drkplay1Decoder* decoder);

// Why the decoder's last call that failed failed, as a sentence ("the codec refuses the output
// YVU9 at 720 x 575 (ICM_DECOMPRESS_QUERY: ICERR_BADFORMAT)"); empty before any failure.
DRKPLAY1_API const char* drkplay1_decoder_message(const Drkplay1Decoder* decoder);

// The stream the decoder was opened for.
DRKPLAY1_API int drkplay1_decoder_stream(const Drkplay1Decoder* decoder, Drkplay1Stream* stream);

// The outputs the decoder writes for its stream at the stream's size, in the library's order:
// `index` from 0 below drkplay1_decoder_output_count() (negative on error).
DRKPLAY1_API int drkplay1_decoder_output_count(Drkplay1Decoder* decoder);
DRKPLAY1_API int drkplay1_decoder_output(Drkplay1Decoder* decoder, int index,
                                         Drkplay1OutputFormat* format);

// The output the codec itself proposes for the stream (what a player that asks it gets).
DRKPLAY1_API int drkplay1_decoder_proposed_output(Drkplay1Decoder* decoder,
                                                  Drkplay1OutputFormat* format);

// Chooses the output the frames are decoded into, at `width` x `height` (0 x 0: the stream's
// size; a smaller size is shrunk by the codec as it shrinks for a player). Ends what an earlier
// choice began. DRKPLAY1_ERROR_OUTPUT, with the reason in the decoder's message, when the codec
// refuses it; the decoder then has no output.
DRKPLAY1_API int drkplay1_decoder_set_output(Drkplay1Decoder* decoder,
                                             const Drkplay1OutputFormat* format, int32_t width,
                                             int32_t height);

// The layout of the frames the decoder delivers for the output chosen: what drkplay1_decode writes
// into a buffer of its own. It can differ from drkplay1_output_layout: with "MicrosoftYUY2" on, a
// YUY2 stream's rows into a bitmap output are rounded up to whole 32-bit words.
// DRKPLAY1_ERROR_STATE before an output is chosen.
DRKPLAY1_API int drkplay1_decoder_layout(const Drkplay1Decoder* decoder, Drkplay1Layout* layout);

// The palette of an 8-bit output (DRKPLAY1_FAMILY_PALETTE): up to 256 entries of 4 bytes, blue,
// green, red and a zero, into `entries` (room for 256), and their number into *count.
// DRKPLAY1_ERROR_STATE before an 8-bit output is chosen.
DRKPLAY1_API int drkplay1_decoder_palette(const Drkplay1Decoder* decoder, uint8_t entries[1024],
                                          uint32_t* count);

// What a frame's payload holds.
typedef enum Drkplay1Payload {
  DRKPLAY1_PAYLOAD_NONE = 0,       // no picture (mode 0, or a header the decoder cannot read)
  DRKPLAY1_PAYLOAD_PACKED411 = 1,  // packed 4:1:1 rows (mode 1)
  DRKPLAY1_PAYLOAD_UNCODED = 2,    // 4:2:2 rows as they are (a YUY2 stream; DRK1 modes 2, 3, 8-11)
  DRKPLAY1_PAYLOAD_CODED = 3,      // a coded bit stream (modes 4-7, 12-15)
} Drkplay1Payload;

// How the two fields of a split-field frame lie in the picture.
typedef enum Drkplay1Fields {
  DRKPLAY1_FIELDS_NONE = 0,         // one picture: the frame says nothing of fields
  DRKPLAY1_FIELDS_INTERLEAVED = 1,  // the fields' rows alternate
  DRKPLAY1_FIELDS_STACKED = 2,      // "Split3D": one field above the other, the second one's rows
                                    // running the other way (its first row is the picture's
                                    // last row when the first field is on top, its first row
                                    // otherwise)
} Drkplay1Fields;

// Which field was taken first in time, in the upright picture.
typedef enum Drkplay1FieldOrder {
  DRKPLAY1_FIELD_NONE = 0,    // no split fields
  DRKPLAY1_FIELD_TOP = 1,     // interleaved: rows 0, 2, 4, ... first; stacked: the upper half
  DRKPLAY1_FIELD_BOTTOM = 2,  // interleaved: rows 1, 3, 5, ... first; stacked: the lower half
} Drkplay1FieldOrder;

// What the library knows of one frame.
typedef struct Drkplay1FrameInfo {
  int32_t readable;       // DRK1: the frame has a header; YUY2: it holds a whole picture
  int32_t drawn;          // 1: the picture was written; 0: the frame repeats the last picture
                          // (an empty frame, a header that does not fit the stream) and the
                          // output was left as it was
  uint32_t mode;          // the DRK1 frame's mode (0-15); 2 for a YUY2 frame
  int32_t payload;        // Drkplay1Payload
  int32_t split_fields;   // the frame header's split-field bit (two fields one after the other)
  uint32_t coded_width;   // the frame's own size (from its header; a YUY2 frame: the stream's),
  uint32_t coded_height;  // which the codec stretches to the stream's size
  int32_t top_row_first;  // 1: the delivered rows start with the picture's top row (the first
                          // row of each plane is the top one); 0: with its bottom row; -1: no
                          // output chosen (drkplay1_frame_inspect)
  int32_t fields;         // Drkplay1Fields of the delivered picture
  int32_t field_order;    // Drkplay1FieldOrder of the upright picture
  uint32_t precision;     // a coded frame's precision in bits (5, 6, 7); 0 without decode tables
                          // (mode 4 and 12) and for other payloads
  int32_t payload_top_first;  // the payload's first row is the picture's top row (for programs
                              // that write or repack frames); field 1 of split fields holds
                              // payload rows 0, 2, 4, ... (stacked: the first half)
} Drkplay1FrameInfo;

// The frame's info without decoding it, for the stream alone and the settings as the settings
// file gives them now (top_row_first is -1: it depends on the output). Only the frame's header is
// read, so a survey of a file's frames may pass the first bytes of each (8 hold a DRK1 header);
// `readable` and `drawn` then speak of the header alone. A DRK1 frame of fewer than 8 bytes is
// not readable and not drawn.
DRKPLAY1_API int drkplay1_frame_inspect(const Drkplay1Stream* stream, const void* data, size_t size,
                                        Drkplay1FrameInfo* info);

// The planes a picture is delivered into: plane p's first row at data[p], its next row `stride[p]`
// bytes further (rows in the order the codec delivers them, see top_row_first). Planes an output
// does not have are NULL and 0.
typedef struct Drkplay1Picture {
  uint8_t* data[DRKPLAY1_MAX_PLANES];
  ptrdiff_t stride[DRKPLAY1_MAX_PLANES];
} Drkplay1Picture;

// Decodes one frame of `size` bytes (a whole frame as the stream stores it) into the output
// chosen. With picture->data[0] NULL the decoder delivers into a buffer of its own, laid out as
// drkplay1_decoder_layout says, and sets *picture to its planes: they stay valid, and keep the
// last picture drawn, until the next drkplay1_decode, drkplay1_decoder_set_output or
// drkplay1_decoder_close. Otherwise the picture goes into the caller's planes (each row of
// row_bytes at its plane's stride, strides of at least row_bytes); a frame that is not drawn
// leaves them as they were. `info` (may be NULL) receives what the codec did with the frame.
// DRKPLAY1_ERROR_STATE before an output is chosen; DRKPLAY1_ERROR_FRAME when the frame is
// shorter than its picture or its coded data is damaged (the output may hold part of a picture);
// DRKPLAY1_ERROR_OUTPUT when the codec, having taken the output, still cannot write it for this
// stream; DRKPLAY1_ERROR_MEMORY. The decoder's message says which answer the codec gave.
DRKPLAY1_API int drkplay1_decode(Drkplay1Decoder* decoder, const void* data, size_t size,
                                 Drkplay1Picture* picture, Drkplay1FrameInfo* info);

// The info drkplay1_decode would give for this frame with the decoder's output and settings,
// without decoding it (the decoder's state does not change).
DRKPLAY1_API int drkplay1_decoder_inspect(Drkplay1Decoder* decoder, const void* data, size_t size,
                                          Drkplay1FrameInfo* info);

#ifdef __cplusplus
}
#endif

#endif  // DRKPLAY1_DRKPLAY1_H
