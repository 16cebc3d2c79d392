// SPDX-License-Identifier: BSD-2-Clause
// drk1avidemux: an AVI demuxer for files whose video is DRK1, on drkplay's own AVI reader
// (media/avi.h: OpenDML, files cut off while written, vprp). General-purpose demuxers drop the
// format record's stream flags (biXPelsPerMeter), so a capture whose rows are in decode order or
// mirrored shows upside down or mirrored; this one hands drk1dec the record as stored
// (codec_data) and every sound stream with the caps of GStreamer's riff library.
//
// The type finder "drk1avi" gives such files the caps video/x-drk1-avi, which only this element
// takes; every other AVI stays video/x-msvideo, avidemux's.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_DRK1_AVI_DEMUX (gst_drk1_avi_demux_get_type())
G_DECLARE_FINAL_TYPE(GstDrk1AviDemux, gst_drk1_avi_demux, GST, DRK1_AVI_DEMUX, GstElement)

G_END_DECLS

namespace drk::gst {

// The media type the type finder gives AVIs whose video is DRK1, and the demuxer's own.
inline constexpr const char* kDrk1AviCaps = "video/x-drk1-avi";
// The media type of the DRK1 video stream the demuxer gives drk1dec.
inline constexpr const char* kDrk1VideoCaps = "video/x-drk1";

// Registers the type finder and the demuxer in `plugin`.
bool RegisterAviDemux(GstPlugin* plugin);

}  // namespace drk::gst
