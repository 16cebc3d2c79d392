#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The drkplay demonstration: makes a DRK1 AVI from a slow pan and zoom across a photograph, then
# decodes it through the codec into PNG frames and a YUV4MPEG2 file, replacing those of an earlier
# run.
# Usage: scripts/demo.sh [OUTPUT_DIR]   (default: build/demo); run scripts/setup.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The build of the linux preset, or another one named by DRKPLAY_BUILD_DIR.
build=${DRKPLAY_BUILD_DIR:-$root/build/linux}
drkplay=$build/drkplay
if [ ! -x "$drkplay" ] || [ ! -e "$build/libdrkplay1.so" ]; then
  echo "== building drkplay in $build"
  cmake --preset linux -B "$build" >/dev/null
  cmake --build "$build" --target drkplay drkplay1 -j "$(nproc)"
fi

photo=$root/data/photos/coffee.png
echo "== encoding $out/demo.avi from $photo"
"$drkplay" encode --demo "$photo" --demo-size 320x240 --demo-frames 50 -y -o "$out/demo.avi"
"$drkplay" info "$out/demo.avi"
rm -rf "$out/frames"
mkdir -p "$out/frames"
echo "== decoding"
"$drkplay" convert "$out/demo.avi" -y -o "$out/frames/frame%05d.png"
"$drkplay" convert "$out/demo.avi" -y -o "$out/demo.y4m"
echo
echo "DRK1 AVI:    $out/demo.avi"
echo "PNG frames:  $out/frames/frame00000.png ... ($(ls "$out/frames" | wc -l) files)"
echo "YUV4MPEG2:   $out/demo.y4m   (play it: ffplay $out/demo.y4m)"
