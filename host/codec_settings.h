// The codec's settings that change what its pictures hold, read as the codec reads them (the
// registry, or on Linux the .reg file DRKPLAY_REGISTRY names), for hosts that describe the
// pictures they get.
#pragma once

namespace drk::host {

// Split3D: the two fields of a split-field frame lie one above the other instead of interleaved.
bool CodecStacksFields();

}  // namespace drk::host
