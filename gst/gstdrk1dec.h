// SPDX-License-Identifier: BSD-2-Clause
// drk1dec: a GStreamer video decoder for DRK1 (and packed YUY2) streams, decoding through the
// product itself. Each element opens one decompressor instance of libdrkplay1.so and drives its
// DriverProc with the messages a Windows video compression manager sends, exactly as drkplay does.
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>

G_BEGIN_DECLS

#define GST_TYPE_DRK1_DEC (gst_drk1_dec_get_type())
G_DECLARE_FINAL_TYPE(GstDrk1Dec, gst_drk1_dec, GST, DRK1_DEC, GstVideoDecoder)

G_END_DECLS
