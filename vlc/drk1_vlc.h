// SPDX-License-Identifier: BSD-2-Clause
//
// What the parts of the VLC plugin (libdrk1_plugin.so) share: VLC's headers as a C++ file takes
// them, the module's open and close routines, and the facts the demuxer hands the decoder.
//
// The plugin has two modules. The "demux" module reads DRK1 AVIs with media/'s AVI reader, which
// keeps the whole video format record (VLC's avi demuxer passes the width, height, bit count and
// the bytes after the 40-byte header, but not biXPelsPerMeter and biYPelsPerMeter, which carry the
// stream flags and the chroma mode); it passes the record as the stream's extra data. The "video
// decoder" module decodes DRK1 streams through libdrkplay1's public interface.
#pragma once

#ifndef MODULE_STRING
#define MODULE_STRING "drk1"
#endif

// VLC's headers use C99 macros and keywords C++ spells otherwise.
#ifndef __STDC_CONSTANT_MACROS
#define __STDC_CONSTANT_MACROS 1
#endif
#ifndef __STDC_LIMIT_MACROS
#define __STDC_LIMIT_MACROS 1
#endif
#ifndef __STDC_FORMAT_MACROS
#define __STDC_FORMAT_MACROS 1
#endif

#include <vlc_common.h>

#include <cstddef>
#include <cstdint>

namespace drk::vlc {

// The codec's FourCC as VLC names elementary streams.
inline constexpr vlc_fourcc_t kCodecDrk1 = VLC_FOURCC('D', 'R', 'K', '1');

// The demuxer's score: above VLC's avi demuxer (212), which it must precede for DRK1 AVIs; it
// refuses every other file.
inline constexpr int kDemuxScore = 220;
// The decoder's score: the only decoder of DRK1 streams.
inline constexpr int kDecoderScore = 100;

int OpenDemux(vlc_object_t* object);
void CloseDemux(vlc_object_t* object);
int OpenDecoder(vlc_object_t* object);
void CloseDecoder(vlc_object_t* object);

// The VLC codec of an audio format tag, as VLC's avi demuxer maps the tags: uncompressed PCM
// and float as "araw"/"afl32" for VLC's raw audio decoder, the others to their codecs, any tag
// VLC has no name for as 'm' 's' and the tag's two bytes.
vlc_fourcc_t AudioCodec(std::uint16_t tag, std::uint16_t bitsPerSample);

}  // namespace drk::vlc
