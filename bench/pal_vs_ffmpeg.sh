#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process figures of `drkplay convert` on a PAL capture beside ffmpeg given the same pictures
# as a huffyuv AVI: a 200-frame 720 x 576 capture coded at precision 7 with split fields, top field
# first (a pan and zoom across data/photos/coffee.png),
#   deinterlace  --deinterlace to YUV4MPEG2 at 1, 2, 4 and 8 threads beside ffmpeg's bwdif
#                (its own default threads, and 4 decoding and 4 filtering threads)
#   mkv          Matroska with FFV1 (version 3, 12 slices with CRCs, every picture a key frame) at 1,
#                8 and 12 threads beside ffmpeg with as many threads
# Every command of a part runs once in each round, in turn, for RUNS rounds; the median wall time,
# CPU time and peak memory (GNU time) are printed with the wall and peak ratios to the peer.
# Usage: bench/pal_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR] [RUNS] [PART...]
#   BUILD_DIR  default build/linux (drkplay and libdrkplay1.so)
#   WORK_DIR   default /dev/shm/drkplay-pal: outputs go to memory, so disks do not set the pace
#   PART       deinterlace, mkv (default both)
# DRKPLAY_BEFORE=DIR: another build (an earlier commit's) timed in the same rounds, at 1 and 4
# threads for --deinterlace and 8 for Matroska, rows "before-N-threads".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
work=${2:-/dev/shm/drkplay-pal}
runs=${3:-5}
shift $(($# < 3 ? $# : 3))
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(deinterlace mkv)
drkplay=$build/drkplay
mkdir -p "$work"
cd "$work"

if [ ! -s cap.avi ] || [ ! -s huff.avi ]; then
  "$drkplay" encode -q -y --demo "$root/data/photos/coffee.png" --demo-size 720x576 \
    --demo-frames 200 --split -o cap.avi
  # The same pictures for ffmpeg: the capture as the codec decodes it, in lossless huffyuv.
  "$drkplay" convert -q -y cap.avi -o cap.y4m
  ffmpeg -nostdin -v error -y -i cap.y4m -c:v huffyuv huff.avi
  rm -f cap.y4m
fi

# One timed run: wall seconds, CPU seconds, peak kilobytes.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>&1
  read -r wall user sys peak <time.txt
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the commands named in `names` (their command lines in `commands`) RUNS rounds, each
# command once a round in turn, then prints each one's medians and its ratios to the peer named
# in `peers`.
table() {
  local i
  for i in "${!names[@]}"; do : >"run$i.txt"; done
  for _ in $(seq "$runs"); do
    for i in "${!names[@]}"; do
      rm -f out.*
      # shellcheck disable=SC2086
      measure ${commands[$i]} >>"run$i.txt"
    done
  done
  declare -A wall peak
  for i in "${!names[@]}"; do
    wall[${names[$i]}]=$(cut -d' ' -f1 "run$i.txt" | median)
    peak[${names[$i]}]=$(cut -d' ' -f3 "run$i.txt" | median)
  done
  printf '%-24s %8s %8s %9s %-22s %10s %10s\n' command wall cpu "peak MiB" peer "wall ratio" "peak ratio"
  for i in "${!names[@]}"; do
    local n=${names[$i]} p=${peers[$i]}
    printf '%-24s %8s %8s %9d %-22s %10.2f %10.2f\n' "$n" "${wall[$n]}" \
      "$(cut -d' ' -f2 "run$i.txt" | median)" $((peak[$n] / 1024)) "$p" \
      "$(awk -v a="${wall[$n]}" -v b="${wall[$p]}" 'BEGIN { print a / b }')" \
      "$(awk -v a="${peak[$n]}" -v b="${peak[$p]}" 'BEGIN { print a / b }')"
  done
}

for part in "${parts[@]}"; do
  case $part in
  deinterlace)
    bwdif="-nostdin -v error -y -i huff.avi -vf bwdif=mode=send_frame:parity=tff"
    # The pictures are ffmpeg's own.
    "$drkplay" convert -q -y cap.avi -o ours.y4m --deinterlace --threads 4
    ffmpeg -nostdin -v error -y -i ours.y4m -f rawvideo ours.raw
    # shellcheck disable=SC2086
    ffmpeg $bwdif -f rawvideo theirs.raw
    cmp -s ours.raw theirs.raw || echo "warning: drkplay's pictures differ from ffmpeg's bwdif"
    rm -f ours.y4m ours.raw theirs.raw
    bwdif="$bwdif -f yuv4mpegpipe out.y4m"
    names=(ffmpeg ffmpeg-4-threads)
    commands=("ffmpeg $bwdif" "ffmpeg -threads 4 -filter_threads 4 $bwdif")
    peers=(ffmpeg ffmpeg)
    for t in 1 2 4 8; do
      names+=("drkplay-$t-threads")
      commands+=("$drkplay convert -q -y cap.avi -o out.y4m --deinterlace --threads $t")
      peers+=(ffmpeg)
    done
    for t in 1 4; do
      [ -n "${DRKPLAY_BEFORE:-}" ] || break
      names+=("before-$t-threads")
      commands+=("$DRKPLAY_BEFORE/drkplay convert -q -y cap.avi -o out.y4m --deinterlace --threads $t")
      peers+=(ffmpeg)
    done
    echo "== --deinterlace, 200 PAL frames to YUV4MPEG2 (medians of $runs rounds)"
    table
    ;;
  mkv)
    ffv1="-c:v ffv1 -level 3 -slices 12 -slicecrc 1 -g 1"
    names=()
    commands=()
    peers=()
    for t in 1 8 12; do
      names+=("ffmpeg-$t-threads" "drkplay-$t-threads")
      commands+=("ffmpeg -nostdin -v error -threads $t -i huff.avi $ffv1 -threads $t out.mkv"
        "$drkplay convert -q -y cap.avi -o out.mkv --threads $t")
      peers+=("ffmpeg-$t-threads" "ffmpeg-$t-threads")
    done
    if [ -n "${DRKPLAY_BEFORE:-}" ]; then
      names+=(before-8-threads)
      commands+=("$DRKPLAY_BEFORE/drkplay convert -q -y cap.avi -o out.mkv --threads 8")
      peers+=(ffmpeg-8-threads)
    fi
    echo "== Matroska (FFV1), 200 PAL frames (medians of $runs rounds)"
    table
    ;;
  *)
    echo "unknown part $part" >&2
    exit 2
    ;;
  esac
  echo
done
