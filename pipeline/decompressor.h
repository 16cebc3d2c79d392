// SPDX-License-Identifier: BSD-2-Clause
// The decompression state of one instance: two sequences of one record type (the ordinary one of
// ICM_DECOMPRESS and the extended one of ICM_DECOMPRESSEX), the scaling slots and the intermediate
// YUY2 buffer they share. Everything here is zero when no sequence has begun, and every block is
// from the platform heap.
#pragma once

#include <cstdint>

#include "formats/stream_input.h"
#include "platform/records.h"

namespace drk {

struct DecodeTables;
struct ConversionTables;

// One decompression sequence: the formats it began with, the writer its decode tables are built
// for, and the blocks it owns.
struct Sequence {
  std::uint32_t begun;
  std::uint16_t outputMode;            // the OutputMode of the decode tables
  BITMAPINFOHEADER source;             // the input (source) format as begun: its 40-byte header
  StreamInput stream;                  // what the begun format record says (its block included)
  BITMAPINFOHEADER destination;        // the output format the frames are rendered into
  std::uint32_t masks[3];              // a BI_BITFIELDS output's masks as begun, else zero
  ConversionTables* conversionTables;  // RGB and 8-bit outputs
  DecodeTables* decodeTables[4];       // indexed by a frame's mode & 3; slot 0 stays empty
  // Ordinary: a picture at the stream's size that is shrunk into the smaller output targetHeader
  // describes. Extended: the planes of a planar destination's picture (PlanarPictureBytes), copied
  // from there to their places in the destination's planes.
  std::uint8_t* stagingFrame;
  BITMAPINFOHEADER targetHeader;
  LOGPALETTE256* palette;  // extended only: the palette of an 8-bit output
};

// A stretcher of one direction: (source, destination, width, height, new size, table).
using StretchRoutine = void (*)(const std::uint8_t* source, std::uint8_t* destination,
                                std::uint32_t width, std::uint32_t height, std::uint32_t newSize,
                                const std::uint8_t* table);

inline constexpr int kHorizontal = 0;
inline constexpr int kVertical = 1;

struct CodedSize {
  std::uint16_t width;
  std::uint16_t height;
};

// How frames coded smaller than the stream are stretched up to it: the sizes the slot was set up
// for and a table and routine per direction ([kHorizontal] and [kVertical]).
struct ScalingSlot {
  std::uint8_t* tables[2];
  StretchRoutine routines[2];
  std::uint16_t targetWidth;
  std::uint16_t targetHeight;
  CodedSize codedSize;
};

// Scaling slots: slot 1 serves packed 4:1:1 frames, slot 0 every other frame.
inline constexpr int kStretchSlots = 2;

// What the frame routine did with the last frame it was given, of either sequence: cleared at the
// start of every call and filled once the frame is read. The library's public interface hands it
// to the programs, which learn from it what their pictures hold.
struct FrameReport {
  std::uint32_t read;        // the frame was read: a DRK1 header, a YUY2 picture
  std::uint32_t drawn;       // its picture was placed in the output (not a skipped frame)
  std::uint32_t headerWord;  // the frame header's flags word (a YUY2 input's: mode 2)
  std::uint32_t codedWidth;  // the frame's own size (a YUY2 input's: the stream's)
  std::uint32_t codedHeight;
  std::uint32_t topRowAtStart;       // the picture's top row is the first row placed
  std::uint32_t payloadStartsAtTop;  // the payload's first row is the picture's top row
  std::uint32_t split3D;             // the Split3D setting the frame was rendered with
};

struct Decompressor {
  Sequence ordinary;
  Sequence extended;
  ScalingSlot scaling[kStretchSlots];
  // Shared by both sequences: width x height x 2 + 4 bytes. yuy2BufferBytes is its size as
  // allocated (0 when unknown): a sequence that needs more replaces it.
  std::uint8_t* yuy2Buffer;
  std::uint64_t yuy2BufferBytes;
  // Set by the ordinary sequence's beginning from the MicrosoftYUY2 setting for YUY2 inputs into
  // outputs laid out as bitmaps; the frame routine turns the rows over for both sequences while
  // it is set.
  std::uint32_t yuy2FlipRows;
  FrameReport report;
};

// Frees the blocks of one sequence (staging frame, palette, conversion and decode tables) and
// clears their fields; a missing block is skipped.
void ReleaseSequence(Sequence& sequence);
// Frees both sequences' blocks, the stretch tables and the yuy2Buffer, and clears every field.
void ResetDecompressor(Decompressor& d);

// The answer of a call that may begin a sequence anew: its ICM result, and whether the sequence
// was begun anew for the call's input (the instance's codec state then follows that input).
struct SequenceAnswer {
  LRESULT result;
  bool begunAnew;
};

}  // namespace drk
