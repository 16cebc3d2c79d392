#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay against another user's files and links, and against runs in other
# PID namespaces. The victim of each attack is a file of the caller's, mode 0600, compared byte for
# byte afterwards.
#   planted    without unnamed files (the no_tmpfile shim), links another user planted at every
#              temporary name drkplay will use, in a sticky world-writable folder: every output
#              form (convert's seven, encode's and repair's copy) refuses, nothing is written;
#              with unnamed files, -y's temporary name of a replacement planted the same way
#   race       the output name flipped between a link to a named pipe and a link to the victim,
#              in a bounded loop (40 runs; with the caller's own links up to 200, until a flip
#              has once landed inside the open): by another user in a shared folder (every run
#              refused, the pipe receives nothing), and by the caller itself (written to the
#              pipe, or refused with a clear message, never to the victim)
#   namespace  a run in another PID namespace keeps the temporary file of a live run, and that
#              run completes
# The parts that need a second user or a PID namespace need root and are skipped with the reason
# otherwise.
# Usage: drkplay_links_e2e.sh PART DRKPLAY WORKDIR NO_TMPFILE_SHIM
set -u
part=$1
drkplay=$2
work=$3
shim=$4
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

skip() {
  echo "SKIP: $*"
  exit 0
}
# Runs the command with the shim loaded: open(O_TMPFILE) fails, as on FAT or NFS.
without_unnamed_files() {
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$shim "$@"
}
# A user id of nobody on this machine, for the attacker: no account is made or left behind.
stranger() {
  local uid
  for uid in $(seq 61000 61100); do
    getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null || {
      echo "$uid"
      return 0
    }
  done
  return 1
}
# Runs the command as the attacker, in this process (exec), so that $! of "as_stranger ... &" is
# the command's own.
as_stranger() {
  setpriv --reuid="$attacker" --regid="$attacker" --clear-groups "$@"
}
stranger_exec() {
  exec setpriv --reuid="$attacker" --regid="$attacker" --clear-groups "$@"
}

# The files live in a folder below /tmp that the second user can reach, whatever the build tree's
# permissions; removed at the end.
base=$(mktemp -d /tmp/drkplay-links.XXXXXX) || exit 1
chmod 755 "$base"
trap 'rm -rf "$base"' EXIT
mkdir "$base/secret"
chmod 700 "$base/secret"
victim=$base/secret/victim
head -c 5000 /dev/urandom >"$victim"
chmod 600 "$victim"
cp "$victim" victim.orig
unchanged() { cmp -s "$victim" victim.orig || fail "$1: the victim was changed"; }

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -pix_fmt yuv422p \
  src.y4m && ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 \
  -c:a pcm_s16le snd.wav || {
  echo "FAIL: ffmpeg cannot make the source"
  exit 1
}
"$drkplay" encode -q src.y4m --audio snd.wav -o "$base/coded.avi" || fail "encode"
chmod 644 "$base/coded.avi"

case "$part" in
planted)
  [ "$(id -u)" -eq 0 ] || skip "a second user needs root"
  command -v setpriv >/dev/null || skip "no setpriv"
  attacker=$(stranger) || skip "no free user id"
  python=/usr/bin/python3
  [ -x $python ] || python=$(command -v python3) || skip "no python3"
  pub=$base/pub
  mkdir "$pub"
  chmod 1777 "$pub"
  # In a PID namespace of its own drkplay is process 1, and its temporary names are known in
  # advance. Without one (a container without the privilege) links are planted for the next
  # 2000 PIDs, as the attacker does, and a run whose PID fell outside them is noted.
  if unshare -pf true 2>/dev/null; then
    namespace=(unshare -pf --)
  else
    namespace=()
    echo "note: no PID namespace (unshare -pf): links planted for the next PIDs"
  fi
  # Plants links named .NAME.partPID to the victim, as the attacker: for PID 1, or the next PIDs.
  plant() {
    local first=1 count=1
    if [ ${#namespace[@]} -eq 0 ]; then
      first=$(($(cat /proc/sys/kernel/ns_last_pid) + 1))
      count=2000
    fi
    as_stranger "$python" -c 'import os, sys
folder, name, victim, first, count = sys.argv[1:6]
for pid in range(int(first), int(first) + int(count)):
    os.symlink(victim, os.path.join(folder, ".%s.part%d" % (name, pid)))' \
      "$pub" "$1" "$victim" "$first" "$count" || fail "$1: the links cannot be planted"
  }
  # Runs drkplay in the folder above pub (relative names in its messages), in the namespace.
  in_base() {
    (cd "$base" && exec "${namespace[@]}" "$drkplay" "$@")
  }
  for args in "convert -q coded.avi -o pub/out.y4m" "convert -q coded.avi -o pub/out.avi" \
    "convert -q coded.avi -o pub/out.mkv" "convert -q coded.avi -o pub/out.mp4" \
    "convert -q coded.avi -o pub/out.mov" "convert -q coded.avi -o pub/f%04d.png" \
    "convert -q coded.avi -o pub/out.wav" "encode -q src.y4m -o pub/enc.avi" \
    "repair -q coded.avi -o pub/rep.avi"; do
    out=${args##* }
    name=$(basename "${out/\%04d/0000}")
    cp src.y4m "$base/"
    plant "$name"
    # shellcheck disable=SC2086
    err=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$shim \
      in_base $args 2>&1)
    got=$?
    if [ $got -eq 0 ] && [ ${#namespace[@]} -eq 0 ]; then
      echo "note: $args: its PID fell outside the planted links"
    else
      [ $got -eq 1 ] && grep -qE "temporary file pub/\.$name\.part[0-9]+: another file or link has its name" \
        <<<"$err" || fail "$args: status $got: $err"
    fi
    unchanged "$args"
    [ -z "$(find "$pub" -mindepth 1 ! -type l)" ] || fail "$args: left $(find "$pub" ! -type l)"
    [ -z "$(find "$pub" -mindepth 1 -type l ! -user "$attacker")" ] ||
      fail "$args: a planted link was replaced"
    find "$pub" -mindepth 1 -delete
  done
  # With unnamed files, -y puts a finished file in place of an existing one through the same
  # temporary name: a link planted there is left alone, and so are the old file and the victim.
  echo "old" >"$pub/old.y4m"
  plant old.y4m
  err=$(in_base convert -q -y --no-audio coded.avi -o pub/old.y4m 2>&1)
  got=$?
  if [ $got -eq 0 ] && [ ${#namespace[@]} -eq 0 ]; then
    echo "note: -y over a planted temporary name: its PID fell outside the planted links"
  else
    [ $got -eq 1 ] && grep -qE "temporary name pub/\.old\.y4m\.part[0-9]+ has another file or link" \
      <<<"$err" || fail "-y over a planted temporary name: status $got: $err"
    [ "$(cat "$pub/old.y4m")" = old ] || fail "-y over a planted temporary name: the old file changed"
  fi
  unchanged "-y over a planted temporary name"
  [ -z "$(find "$pub" -mindepth 1 -type l ! -user "$attacker")" ] ||
    fail "-y over a planted temporary name: a planted link was replaced"
  ;;
race)
  # Flips $1 between a link to $2 and a link to $3 as fast as it can, as whoever runs it.
  flipper='import os, sys
name, first, second = sys.argv[1:4]
spare = name + ".flip"
while True:
    for target in (first, second):
        try:
            os.symlink(target, spare)
        except FileExistsError:
            pass
        os.replace(spare, name)'
  # The system's Python, which another user can run too.
  python=/usr/bin/python3
  [ -x $python ] || python=$(command -v python3) || skip "no python3"
  runs=40
  declare -A reasons
  # The refusals by their message.
  tally() {
    local reason
    for reason in "${!reasons[@]}"; do echo "  ${reasons[$reason]} x $reason"; done
    reasons=()
  }
  # Outcomes of each run, tallied: written, or refused with one of the messages meant for it.
  # Runs the command $runs times, or on up to $most until a refusal says $wanted (when set).
  race_runs() {  # $1: the folder, $2: -y on every other run or not; the rest: the command
    local dir=$1 alternate=$2 i options got err
    shift 2
    for i in $(seq "$most"); do
      [ "$i" -gt $runs ] && { [ -z "$wanted" ] || [ "${reasons[$wanted]:-0}" -gt 0 ]; } && break
      options=""
      [ "$alternate" = -y ] && [ $((i % 2)) -eq 0 ] && options=-y
      # shellcheck disable=SC2086
      err=$("$drkplay" "$@" $options -o "$dir/out.y4m" 2>&1)
      got=$?
      if [ $got -eq 0 ]; then
        written=$((written + 1))
      elif [ $got -eq 1 ] && grep -qE "not followed|not written|already exists; not overwritten|appeared while it was written" <<<"$err"; then
        refused=$((refused + 1))
        reasons[${err#*out.y4m: }]=$((${reasons[${err#*out.y4m: }]:-0} + 1))
      else
        fail "race run $i: status $got: $err"
      fi
    done
    total=$((written + refused))
  }
  # The caller's own links in its own folder: followed, and the pipe written only when the file
  # opened is the pipe that was seen.
  own=$base/own
  mkdir "$own"
  mkfifo "$own/fifo"
  exec 3<>"$own/fifo"
  cat "$own/fifo" >/dev/null &
  reader=$!
  "$python" -c "$flipper" "$own/out.y4m" "$own/fifo" "$victim" &
  flips=$!
  written=0
  refused=0
  # The flip lands between the look at the name and the open now and then: more runs until it
  # has once, so that the check of what was opened is seen at work.
  most=200
  wanted="cannot open: a regular file took the place of the pipe or device while it was opened; not written"
  race_runs "$own" -y convert -q --no-audio "$base/coded.avi"
  [ "${reasons[$wanted]:-0}" -gt 0 ] ||
    echo "note: in $total runs no flip landed inside the open of the pipe"
  kill -0 "$flips" 2>/dev/null || fail "own links: the flipping stopped"
  kill "$flips" "$reader"
  wait "$flips" "$reader" 2>/dev/null
  exec 3>&-
  unchanged "own links"
  echo "own links: $written written, $refused refused of $total"
  tally

  if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null || ! attacker=$(stranger); then
    echo "note: another user's links not tried (needs root and setpriv)"
  else
    # Another user's links in a sticky world-writable folder, to that user's pipe: never followed,
    # so every run is refused, the pipe receives nothing and the victim is unchanged. (With -y a
    # run would replace the link by its own file, which ends the flipping in a sticky folder.)
    pub=$base/pub
    mkdir "$pub"
    chmod 1777 "$pub"
    as_stranger mkfifo "$pub/fifo"
    (stranger_exec sh -c 'exec 3<>"$1"; exec cat "$1"' sh "$pub/fifo" >received 2>/dev/null) &
    reader=$!
    (stranger_exec "$python" -c "$flipper" "$pub/out.y4m" "$pub/fifo" "$victim") &
    flips=$!
    written=0
    refused=0
    most=$runs
    wanted=""
    race_runs "$pub" "" convert -q --no-audio "$base/coded.avi"
    kill -0 "$flips" 2>/dev/null || fail "another user's links: the flipping stopped"
    kill "$flips" "$reader"
    wait "$flips" "$reader" 2>/dev/null
    unchanged "another user's links"
    [ ! -s received ] || fail "another user's pipe received $(wc -c <received) bytes"
    echo "another user's links: $written written, $refused refused of $total"
    tally
    [ $written -eq 0 ] || fail "another user's links: $written runs followed them"
    # A link of its own in a sticky folder is the caller's to follow; another user's link to a
    # device is not.
    as_stranger ln -s /dev/null "$pub/null.y4m"
    err=$("$drkplay" convert -q --no-audio "$base/coded.avi" -o "$pub/null.y4m" 2>&1)
    [ $? -eq 1 ] && grep -qF "null.y4m: cannot open: it is a link of another user in a folder others can write to; not followed" <<<"$err" ||
      fail "another user's link to a device: $err"
    ln -s /dev/null "$pub/mine.y4m"
    "$drkplay" convert -q --no-audio "$base/coded.avi" -o "$pub/mine.y4m" || fail "own link to a device"
  fi
  ;;
namespace)
  [ "$(id -u)" -eq 0 ] || skip "a PID namespace needs root"
  unshare -pf true 2>/dev/null || skip "no PID namespace (unshare -pf)"
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 24 \
    -pix_fmt yuv422p big.y4m && "$drkplay" encode -q big.y4m -o big.avi || fail "encode big.avi"
  mkdir ns
  # The live run writes a named temporary file and stops itself once it holds its lock (the
  # shim's DRK_STOP_WHEN_PART_LOCKED): stopped while it writes, however fast it would end.
  (cd ns && DRK_STOP_WHEN_PART_LOCKED=1 LD_PRELOAD=$shim \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      exec "$drkplay" convert -q ../big.avi --threads 1 -o out.y4m) &
  run_pid=$!
  for _ in $(seq 3000); do
    [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$run_pid/status" 2>/dev/null)" = T ] &&
      break
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.01
  done
  [ "$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$run_pid/status" 2>/dev/null)" = T ] ||
    fail "the live run did not stop with its temporary file"
  live=$(ls -A ns)
  [[ "$live" =~ ^\.out\.y4m\.part[0-9]+$ ]] || fail "the live run's file: \"$live\""
  # A stale file beside it: the same name, of a process that is gone, and no lock.
  (:) &
  dead=$!
  wait $dead
  touch "ns/.old.y4m.part$dead"
  # A run in a PID namespace of its own, where the live run's PID names no process, in the same
  # folder: it removes the stale file only.
  unshare -pf -- "$drkplay" convert -q --no-audio "$base/coded.avi" -o ns/other.y4m ||
    fail "the run in another namespace"
  [ -e "ns/$live" ] || fail "the live run's temporary file was removed"
  [ ! -e "ns/.old.y4m.part$dead" ] || fail "the stale file was kept"
  kill -CONT "$run_pid"
  wait "$run_pid"
  got=$?
  [ $got -eq 0 ] || fail "the live run failed: status $got"
  "$drkplay" convert -q big.avi --threads 1 -o whole.y4m
  cmp -s ns/out.y4m whole.y4m || fail "the live run's output is not whole"
  [ "$(ls -A ns | sort | tr '\n' ' ')" = "other.y4m out.y4m " ] || fail "left $(ls -A ns)"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac
e2e_end
