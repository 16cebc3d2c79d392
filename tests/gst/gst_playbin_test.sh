#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# drk1dec under playbin with seeks from another thread (gst_playbin_seeks), on a capture with
# sound made by drkplay encode. Under the linux-tsan preset the program, the element and the
# library are built with ThreadSanitizer, and any report fails the test.
#   gst_playbin_test.sh DRKPLAY PLUGIN_DIR PLAYBIN_SEEKS WORK_DIR
set -euo pipefail
drkplay=$1 plugins=$2 program=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export GST_PLUGIN_PATH=$plugins
export GST_REGISTRY=$work/registry.bin
# Plugins are loaded into the process itself: the plugin scanner is not built with the sanitizer
# a sanitizer build of the element needs.
export GST_REGISTRY_FORK=no
unset DRKPLAY_LIBRARY

frames=50
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v $frames \
  -pix_fmt yuv422p source.y4m
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 \
  -c:a pcm_s16le sound.wav
"$drkplay" encode -q source.y4m --audio sound.wav -o coded.avi
"$program" "$work/coded.avi" $frames 40
