// SPDX-License-Identifier: BSD-2-Clause
// What the files of the public interface share: the description of an output picture as the
// interface gives it, the layout of its planes, and what is known of a frame before and after it
// is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drkplay1/drkplay1.h"
#include "formats/pictures.h"

namespace drk::api {

// `text` into the caller's buffer of `size` bytes (nothing when it has none), cut to fit.
void PutMessage(char* message, std::size_t size, const std::string& text);

// The interface's description of a row of the table of output pictures.
Drkplay1OutputFormat Describe(const OutputFormat& f);
// The row a description names (its index, compression and bit count must agree), or nullptr.
const OutputFormat* RowOf(const Drkplay1OutputFormat* format);

// The planes of `f` at `width` x `height` with a first plane of rows `stride` bytes apart.
void FillLayout(const OutputFormat& f, std::uint32_t width, std::uint32_t height,
                std::size_t stride, Drkplay1Layout* layout);

// The mode, payload and fields of a frame from its header word (a YUY2 frame's: mode 2) and the
// row order it is delivered in: `topRowAtStart`, `payloadStartsAtTop` (the payload's first row
// is the picture's top row), the Split3D setting and the stream's height.
void FrameFacts(std::uint32_t kind, std::uint32_t headerWord, bool topRowAtStart,
                bool payloadStartsAtTop, bool split3D, std::uint32_t height,
                Drkplay1FrameInfo* info);

// What the frame routine will do with the frame: the frame read as it reads it, with the row-order
// rule of `output` (nullptr: none chosen, top_row_first -1), the MicrosoftYUY2 turn in force
// (`yuy2Turned`) and the Split3D setting.
void InspectFrame(const Drkplay1Stream& stream, const std::uint8_t* data, std::size_t size,
                  const OutputFormat* output, bool yuy2Turned, bool split3D,
                  Drkplay1FrameInfo* info);

}  // namespace drk::api
