#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# drkplay convert --threads 16 into every output form (YUV4MPEG2 into a file and a pipe, AVI,
# Matroska, MP4, QuickTime, PNG frames, WAV), with sound where the form carries it, scaled and
# deinterlaced.
# Under the linux-tsan preset drkplay and the library are built with ThreadSanitizer and any
# report ends drkplay with status 66: each form must end with status 0 and a file ffprobe reads.
#   drkplay_threads_e2e.sh DRKPLAY WORK_DIR
set -u
drkplay=$1
work=$2
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

frames=12
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v $frames \
  -pix_fmt yuv422p source.y4m &&
  ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -ac 2 \
    -c:a pcm_s16le sound.wav || {
  echo "FAIL: ffmpeg cannot make the source"
  exit 1
}
"$drkplay" encode -q source.y4m --audio sound.wav -o coded.avi || fail "encode"
for out in out.y4m out.avi out.mkv out.mp4 out.mov 'f%03d.png' out.wav; do
  "$drkplay" convert -q --threads 16 coded.avi -o "$out" 2>"err_${out%%.*}.txt"
  got=$?
  [ $got -eq 0 ] || fail "$out: status $got: $(head -c 4000 "err_${out%%.*}.txt")"
  probe=${out/\%03d/000}
  ffprobe -v error "$probe" >/dev/null 2>&1 || fail "$out: ffprobe cannot read $probe"
done
# The scaler's and the deinterlacer's threads.
for args in "--size 160x120 --format rgb24 -o small.avi" "--size 160x120 -o small.mp4" \
  "--deinterlace --field-order tff -o deint.mkv"; do
  # shellcheck disable=SC2086
  "$drkplay" convert -q --threads 16 coded.avi $args 2>err_more.txt
  got=$?
  [ $got -eq 0 ] || fail "$args: status $got: $(head -c 4000 err_more.txt)"
  ffprobe -v error "${args##* }" >/dev/null 2>&1 || fail "$args: ffprobe cannot read it"
done
# Into a pipe, as a player reads it.
"$drkplay" convert -q --threads 16 --no-audio coded.avi -o - 2>err_pipe.txt | cat >pipe.y4m
got=${PIPESTATUS[0]}
[ "$got" -eq 0 ] || fail "the pipe: status $got: $(head -c 4000 err_pipe.txt)"
cmp -s pipe.y4m out.y4m || fail "the pipe's stream differs from the file's"
e2e_end
