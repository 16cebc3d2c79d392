#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The bounded mutation run of drk1avidemux (gst_demux_mutate) from two captures drkplay encode
# makes: one with stereo sound, one with five channels (whose order the demuxer changes into
# GStreamer's). A fixed seed for each, so a failure repeats. First the findings kept in
# regressions/ play as they stand (cut_before_first_frame.avi: sound but no whole frame: the
# video pad ends at once and the sound plays; extensible_mask_of_other_channels.avi and
# adpcm_block_without_samples.avi: sound format records the riff library asserts on, now left out
# with a warning or given the default channel positions). A GLib critical warning is a failure.
#   gst_demux_mutate.sh DRKPLAY PLUGIN_DIR MUTATE WORK_DIR RUNS
set -euo pipefail
drkplay=$1 plugins=$2 mutate=$3 work=$4 runs=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export GST_PLUGIN_PATH=$plugins
export GST_REGISTRY=$work/registry.bin
# The plugins are scanned in this process, not in gst-plugin-scanner (which a sanitizer build of
# the plugin cannot be loaded into without the sanitizer's runtime).
export GST_REGISTRY_FORK=no
export G_DEBUG=fatal-criticals
unset DRKPLAY_LIBRARY

ffmpeg -v error -f lavfi -i testsrc2=size=48x32:rate=25 -frames:v 6 -pix_fmt yuv422p -strict -1 \
    source.y4m
status=0
for kept in "$(dirname "$0")"/regressions/*.avi; do
  "$mutate" "$kept" 0 0 "$work" || status=1
done
seed=1
for channels in 2 5; do
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.24 -ac $channels \
      -c:a pcm_s16le "sound$channels.wav"
  "$drkplay" encode source.y4m --split --audio "sound$channels.wav" -o "capture$channels.avi" -q
  "$mutate" "capture$channels.avi" "$runs" $seed "$work" || status=1
  seed=$((seed + 1))
done
exit $status
