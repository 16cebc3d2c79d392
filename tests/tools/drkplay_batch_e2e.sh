#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay convert over a shelf of captures: 20 small captures (one cut off in
# its headers, which fails; one cut off in its index, which converts with a warning; two already
# converted) go to an output folder in one command, each output equal to that of a one-file
# convert, with the summary and the status that say so; a rerun with -n skips them all with status
# 0; a %s pattern; the usage errors of the names before anything is written; and a run stopped by
# a signal keeps the files it finished and leaves no partial output.
# Usage: drkplay_batch_e2e.sh DRKPLAY WORKDIR
set -u
drkplay=$1
work=$2
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

# Whether two outputs hold the same pictures and sound (a Matroska file's segment UID is random,
# so no two runs write the same bytes).
same() {
  [ -s "$1" ] && [ -s "$2" ] &&
    cmp -s <(ffmpeg -nostdin -v error -i "$1" -f framemd5 -) \
      <(ffmpeg -nostdin -v error -i "$2" -f framemd5 -)
}

# Three different captures of 64 x 48, copied round the shelf.
for n in 2 3 4; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v $n \
    -pix_fmt yuv422p -f yuv4mpegpipe src$n.y4m || fail "source $n"
  "$drkplay" encode -q src$n.y4m -o cap$n.avi || fail "encode $n"
done
mkdir shelf
for i in $(seq 1 18); do cp cap$((i % 3 + 2)).avi "shelf/tape $(printf %02d $i).avi"; done
head -c 100 cap3.avi >shelf/bad.avi
size=$(stat -c %s cap4.avi)
head -c $((size - 40)) cap4.avi >shelf/cut.avi

# What a one-file convert makes of each.
mkdir single
for f in shelf/*.avi; do
  base=$(basename "$f" .avi)
  "$drkplay" convert -q "$f" -o "single/$base.mkv" 2>/dev/null
done
[ ! -e single/bad.mkv ] && [ -s single/cut.mkv ] || fail "the one-file converts"

# Two already converted: kept as they are and counted as skipped.
mkdir archive
echo kept >"archive/tape 01.mkv"
echo kept >"archive/tape 02.mkv"
"$drkplay" convert shelf/*.avi -o archive/ -n 2>err.txt
status=$?
[ $status -eq 1 ] || fail "a shelf with a failing file: status $status, wanted 1"
grep -qxF "drkplay: 20 files: 17 converted, 2 skipped, 1 failed" err.txt ||
  fail "the summary: $(tail -3 err.txt)"
grep -qE "^drkplay: failed: shelf/bad.avi: ." err.txt || fail "the failure's reason is not said"
grep -qF "shelf/cut.avi: warning: the file is truncated" err.txt || fail "no warning for cut.avi"
[ "$(grep -c "^drkplay: wrote " err.txt)" -eq 17 ] || fail "not one line for each converted file"
for f in single/*.mkv; do
  base=$(basename "$f")
  case $base in "tape 01.mkv" | "tape 02.mkv") continue ;; esac
  same "$f" "archive/$base" || fail "archive/$base differs from the one-file convert"
done
[ "$(cat "archive/tape 01.mkv")" = kept ] || fail "an existing output was replaced under -n"
[ "$(ls -A archive | wc -l)" -eq 19 ] || fail "archive holds $(ls -A archive | tr '\n' ' ')"

# Once the damaged file is set aside, a rerun with -n has nothing left to do: status 0, and -q says
# the summary alone.
mv shelf/bad.avi .
"$drkplay" convert -q -n shelf/*.avi -o archive 2>err.txt
status=$?
[ $status -eq 0 ] || fail "the rerun with -n: status $status"
[ "$(cat err.txt)" = "drkplay: 19 files: 0 converted, 19 skipped, 0 failed" ] ||
  fail "the rerun said: $(cat err.txt)"
mv bad.avi shelf/

# -q with a failure: the failure and the summary only.
mkdir quiet
"$drkplay" convert -q shelf/bad.avi shelf/cut.avi "shelf/tape 03.avi" -o quiet/ 2>err.txt
status=$?
[ $status -eq 1 ] || fail "-q with a failure: status $status"
grep -vE "^drkplay: (shelf/bad.avi: |failed: shelf/bad.avi: |3 files: 2 converted, 0 skipped, 1 failed$|shelf/cut.avi: warning: )" \
  err.txt | grep -q . && fail "-q said more: $(cat err.txt)"

# -q leaves out the note of each file that a container leaves its sound behind.
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.2" tone.wav ||
  fail "the tone"
"$drkplay" encode -q src4.y4m --audio tone.wav -o sound.avi || fail "encode with sound"
"$drkplay" convert sound.avi cap2.avi -o 'quiet/%s.y4m' 2>err.txt || fail "to y4m: $(cat err.txt)"
grep -q "sound.avi: note: the sound" err.txt || fail "no note of the sound left behind"
rm quiet/*.y4m
"$drkplay" convert -q sound.avi cap2.avi -o 'quiet/%s.y4m' 2>err.txt || fail "-q to y4m"
[ "$(cat err.txt)" = "drkplay: 2 files: 2 converted, 0 skipped, 0 failed" ] ||
  fail "-q said: $(cat err.txt)"

# A %s pattern, to another container.
mkdir pat
"$drkplay" convert -q cap2.avi cap3.avi -o 'pat/%s-copy.avi' 2>err.txt ||
  fail "the pattern: $(cat err.txt)"
"$drkplay" convert -q cap3.avi -o one.avi 2>/dev/null
cmp -s one.avi pat/cap3-copy.avi || fail "pat/cap3-copy.avi differs from the one-file convert"
[ -s pat/cap2-copy.avi ] || fail "no pat/cap2-copy.avi"

# Usage errors (status 2) before anything is written.
mkdir other
cp cap2.avi other/cap3.avi
while IFS='|' read -r what out args; do
  # shellcheck disable=SC2086
  "$drkplay" convert $args -o "$out" 2>err.txt
  status=$?
  [ $status -eq 2 ] || fail "$what: status $status, wanted 2 ($(cat err.txt))"
  [ ! -e use ] || fail "$what: wrote $(ls -A use)"
  rm -rf use
done <<'CASES'
two inputs to one name|use/|cap3.avi other/cap3.avi
an output that is an input|%s.avi|cap2.avi cap3.avi
several inputs to one file|use.mkv|cap2.avi cap3.avi
an output kind drkplay does not write|use/%s.txt|cap2.avi cap3.avi
standard input among several|use/|cap2.avi -
one --framemd5 file for several|use/|cap2.avi cap3.avi --framemd5 use.md5
CASES

# A signal while the shelf converts: the files finished stay whole, the one in progress leaves
# nothing, and the stop says which are done. The last capture is a pipe nothing is written to:
# its conversion waits to open it, so the run is still under way when the signal comes, however
# late a loaded machine lets it come (the stop ends that conversion too).
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 60 \
  -pix_fmt yuv422p -f yuv4mpegpipe long.y4m || fail "the long source"
"$drkplay" encode -q long.y4m -o long.avi || fail "encode long"
mkdir long
for i in 1 2 3 4 5; do cp long.avi long/l$i.avi; done
mkfifo long/l6.avi
"$drkplay" convert -q long.avi -o long.mkv --threads 2 || fail "the long one-file convert"
# Starts drkplay convert of the shelf into sig/ with --jobs $1 and the options after it in the
# background (sets pid) and sends it SIGTERM once the first output is there.
signal_shelf() {  # JOBS [OPTION...]
  local jobs=$1
  shift
  rm -rf sig
  mkdir sig
  (exec "$drkplay" convert long/*.avi -o sig/ --threads 3 --jobs "$jobs" "$@") &
  pid=$!
  for _ in $(seq 3000); do
    [ -e sig/l1.mkv ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.002
  done
  kill -TERM $pid 2>/dev/null
}
# What the stop left in sig/ and said in $2, drkplay's status being $status: whole outputs, each
# said to be done, no partial one, and nothing more after it.
check_stopped() {  # WHAT NOTE-FILE
  local f left
  [ $status -eq 143 ] || fail "$1: SIGTERM during the shelf: status $status, wanted 143"
  grep -qE "^drkplay: stopped: [0-9]+ files? converted, 0 skipped, 0 failed, [1-6] not converted" \
    "$2" || fail "$1: the stop said: $(cat "$2")"
  for f in sig/*; do
    [ -e "$f" ] || continue
    same long.mkv "$f" || fail "$1: $f after SIGTERM differs from a whole convert"
    grep -qxF "drkplay: converted: long/$(basename "$f" .mkv).avi -> $f" "$2" ||
      fail "$1: $f is not said to be done"
  done
  [ -z "$(ls -A sig | grep -v '^l[1-5]\.mkv$')" ] || fail "$1: SIGTERM left $(ls -A sig)"
  left=$(ls -A sig)
  sleep 0.3
  [ "$(ls -A sig)" = "$left" ] || fail "$1: a conversion ran on after the stop"
}
# One file at a time, and three at once (the signal goes to drkplay alone, which stops the others).
for jobs in 1 3; do
  signal_shelf $jobs 2>err.txt
  wait $pid
  status=$?
  check_stopped "--jobs $jobs" err.txt
done
# Standard error a pipe read later (here one already full): the stop's note waits to be written,
# and the run stays stopped meanwhile: no conversion starts or ends after the note. (-q: nothing
# else is written there before the note.)
mkfifo note.pipe
exec 5<>note.pipe 4>note.pipe 6<note.pipe 5<&-
head -c 65536 /dev/zero >&4
signal_shelf 1 -q 2>&4
exec 4>&-
sleep 1
# Everything drkplay writes there until it ends: the filler, then the note.
timeout 20 cat <&6 >note.raw
exec 6<&-
wait $pid
status=$?
tail -c +65537 note.raw >note.txt
check_stopped "standard error a full pipe" note.txt
# Whatever still waits on the pipe capture (a conversion started after the stop) opens it and ends.
timeout 1 sh -c ': >long/l6.avi' 2>/dev/null

e2e_end
