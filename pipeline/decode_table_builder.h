// SPDX-License-Identifier: BSD-2-Clause
// The decode tables of a sequence.
#pragma once

#include "pipeline/decompressor.h"
#include "platform/records.h"

namespace drk {

// Builds (or refills) the decode tables of precisions 5, 6 and 7 into slots 1-3 of the sequence's
// table slots, for the sequence's OutputMode. ICERR_OK, or ICERR_MEMORY when a block cannot be had
// (slots filled before keep their tables).
LRESULT BuildDecodeTables(Sequence& sequence);

}  // namespace drk
