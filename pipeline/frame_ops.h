// SPDX-License-Identifier: BSD-2-Clause
// Picture operations of the frame routine on packed YUY2 rows: expanding packed 4:1:1 payloads and
// mirroring rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drk {

// Source rows are `width` bytes of packed 4:1:1; row j (from the last to the first) is written as
// YUY2 at destination + j * pitch. Each row converts width / 4 groups.
void ExpandPacked411(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                     std::uint32_t rows, std::ptrdiff_t pitch);

// Reverses every row (2 x width bytes, at the same place in both buffers) left to right: pair i
// trades places with pair n - 1 - i and each pair has its lumas swapped. In place is allowed.
void MirrorRows(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t width,
                std::uint32_t height);

}  // namespace drk
