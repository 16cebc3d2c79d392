#!/usr/bin/env bash
# Remakes sample.avi and sample_rgb24.raw: six 64 x 48 frames of a pan across
# data/photos/chelsea.png, coded at precision 6 by drkplay encode, and the codec's 24-bit pictures
# of them as drkplay convert writes them into an uncompressed AVI (bottom row first). Both files
# are replaced only when every step succeeded.
#   tests/data/make_sample.sh [BUILD_DIR]   (default: build/linux, with drkplay built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
drkplay=${1:-$root/build/linux}/drkplay
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -loop 1 -i "$root/data/photos/chelsea.png" \
    -vf "scale=128:85,crop=64:48:x='20+n*4':y='10+n*2',format=yuv422p" -frames:v 6 \
    -f yuv4mpegpipe "$work/sample.y4m"
"$drkplay" encode "$work/sample.y4m" --precision 6 -q -o "$work/sample.avi"
"$drkplay" convert "$work/sample.avi" --format rgb24 -q -o "$work/sample_rgb24.avi"
"$here/avi_frames.py" "$work/sample_rgb24.avi" "$work/sample_rgb24.raw"
mv "$work/sample.avi" "$work/sample_rgb24.raw" "$here/"
