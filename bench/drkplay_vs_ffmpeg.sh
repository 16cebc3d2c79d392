#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process figures of `drkplay convert` beside ffmpeg decoding a huffyuv AVI of the same
# pictures to the same outputs: a 100-frame 1280 x 1024 capture coded at precision 7 (a pan and
# zoom across data/photos/coffee.png), to YUV4MPEG2, to a 24-bit RGB AVI, to PNG frames, to
# Matroska (FFV1 with drkplay's settings: version 3, 12 slices with CRCs, every picture a key frame)
# and to MP4 (libx264 at CRF 18, 4:2:0). Each command runs RUNS times in turn with its peer; the median wall time, CPU
# time and peak memory (GNU time) are printed, then the ratio of the medians, then drkplay's
# speed-up from 1 to 8 threads.
# Usage: bench/drkplay_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR] [RUNS]
#   BUILD_DIR  default build/linux (drkplay and libdrkplay1.so)
#   WORK_DIR   default /dev/shm/drkplay-bench: outputs go to memory, so disks do not set the pace
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
work=${2:-/dev/shm/drkplay-bench}
runs=${3:-5}
drkplay=$build/drkplay
mkdir -p "$work"
cd "$work"

if [ ! -s cap.avi ] || [ ! -s huff.avi ]; then
  "$drkplay" encode -q --demo "$root/data/photos/coffee.png" --demo-size 1280x1024 \
    --demo-frames 100 -o cap.avi
  # The same pictures for ffmpeg: the capture as the codec decodes it, in lossless huffyuv.
  "$drkplay" convert -q cap.avi -o cap.y4m
  ffmpeg -nostdin -v error -y -i cap.y4m -c:v huffyuv huff.avi
  rm -f cap.y4m
fi

# One timed run: wall seconds, CPU seconds, peak kilobytes.
measure() {
  rm -rf out && mkdir out
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>&1
  read -r wall user sys peak <time.txt
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The medians of RUNS runs of each of two commands, in turn: "wallA cpuA peakA wallB cpuB peakB".
pair() {
  local a=$1 b=$2
  : >a.txt
  : >b.txt
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    measure $a >>a.txt
    # shellcheck disable=SC2086
    measure $b >>b.txt
  done
  for f in a.txt b.txt; do
    for col in 1 2 3; do cut -d' ' -f$col "$f" | median; done
  done | tr '\n' ' '
}

printf '%-10s %22s %22s %12s %12s\n' output "drkplay wall/cpu/MB" "ffmpeg wall/cpu/MB" "wall ratio" "peak ratio"
for form in y4m avi png mkv mp4; do
  case $form in
  y4m) d="convert -q cap.avi -o out/o.y4m"
    f="-nostdin -v error -i huff.avi -pix_fmt yuv422p -f yuv4mpegpipe out/o.y4m" ;;
  avi) d="convert -q cap.avi -o out/o.avi --format rgb24"
    f="-nostdin -v error -i huff.avi -c:v rawvideo -pix_fmt bgr24 out/o.avi" ;;
  png) d="convert -q cap.avi -o out/%04d.png"
    f="-nostdin -v error -i huff.avi -pix_fmt rgb24 out/%04d.png" ;;
  mkv) d="convert -q cap.avi -o out/o.mkv"
    f="-nostdin -v error -i huff.avi -c:v ffv1 -level 3 -slices 12 -slicecrc 1 -g 1 out/o.mkv" ;;
  mp4) d="convert -q cap.avi -o out/o.mp4"
    f="-nostdin -v error -i huff.avi -c:v libx264 -crf 18 -pix_fmt yuv420p out/o.mp4" ;;
  esac
  read -r dw dc dp fw fc fp <<<"$(pair "$drkplay $d" "ffmpeg $f")"
  printf '%-10s %8s %6s %6d %8s %6s %6d %12.2f %12.2f\n' "$form" "$dw" "$dc" $((dp / 1024)) \
    "$fw" "$fc" $((fp / 1024)) "$(awk -v a="$dw" -v b="$fw" 'BEGIN { print a / b }')" \
    "$(awk -v a="$dp" -v b="$fp" 'BEGIN { print a / b }')"
done

echo
printf '%-10s %12s %12s %10s\n' output "1 thread" "8 threads" "speed-up"
for form in y4m avi png mkv mp4; do
  case $form in
  y4m) d="convert -q cap.avi -o out/o.y4m" ;;
  avi) d="convert -q cap.avi -o out/o.avi --format rgb24" ;;
  png) d="convert -q cap.avi -o out/%04d.png" ;;
  mkv) d="convert -q cap.avi -o out/o.mkv" ;;
  mp4) d="convert -q cap.avi -o out/o.mp4" ;;
  esac
  read -r w1 _ _ w8 _ _ <<<"$(pair "$drkplay $d --threads 1" "$drkplay $d --threads 8")"
  printf '%-10s %12s %12s %10.2f\n' "$form" "$w1" "$w8" "$(awk -v a="$w1" -v b="$w8" 'BEGIN { print a / b }')"
done
