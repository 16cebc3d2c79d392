#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Remakes sample.avi and sample_rgb24.raw (and sample_remuxed.avi, sample_remuxed_rgb24.raw, below):
# six 64 x 48 frames of a pan across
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
# sample.avi keeps the 40-byte format record of the captures made before the stream block: the
# strf chunk is cut to the header and the block's 16 bytes become a JUNK chunk of 8.
le32() {  # the escapes of a little-endian 32-bit value, for printf
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) \
    $(($1 >> 24))
}
strf=$(grep -obUa strf "$work/sample.avi" | head -1 | cut -d: -f1)
{ printf 'strf'; printf "$(le32 40)$(le32 40)"; } |
  dd of="$work/sample.avi" bs=1 seek="$strf" conv=notrunc status=none
{ printf 'JUNK'; printf "$(le32 8)"; printf '\0\0\0\0\0\0\0\0'; } |
  dd of="$work/sample.avi" bs=1 seek=$((strf + 48)) conv=notrunc status=none
"$drkplay" convert "$work/sample.avi" --format rgb24 -q -o "$work/sample_rgb24.avi"
"$here/avi_frames.py" "$work/sample_rgb24.avi" "$work/sample_rgb24.raw"
mv "$work/sample.avi" "$work/sample_rgb24.raw" "$here/"
# The same pan coded top-down and mirrored (stream flags 0x800060), passed through ffmpeg -c copy:
# the remux leaves biXPelsPerMeter 0 and keeps the stream block after the 40-byte header, and the
# codec must give the pictures of the capture as drkplay encode wrote it.
"$drkplay" encode "$work/sample.y4m" --precision 6 --top-down --mirror -q -o "$work/topdown.avi"
"$drkplay" convert "$work/topdown.avi" --format rgb24 -q -o "$work/topdown_rgb24.avi"
"$here/avi_frames.py" "$work/topdown_rgb24.avi" "$work/sample_remuxed_rgb24.raw"
ffmpeg -v error -i "$work/topdown.avi" -c copy "$work/sample_remuxed.avi"
mv "$work/sample_remuxed.avi" "$work/sample_remuxed_rgb24.raw" "$here/"
